// Seeded filler for the walk's tests, so corpora have a realistic spread of words and repeat run to run.

/** A small linear congruential generator in [0, 1). */
export function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export const WORDS = ["咖啡", "旅行", "读书", "编程", "音乐", "电影", "跑步", "天气", "城市", "历史", "数学", "朋友", "工作", "学习", "森林", "海洋", "火车", "图书馆", "计算机", "经济学", "心理学", "摄影", "花园", "河流", "山脉", "沙漠", "草原", "医院", "学校", "公园", "银行", "超市", "机场", "港口", "桥梁", "隧道", "博物馆", "电影院", "体育馆", "动物园"];
