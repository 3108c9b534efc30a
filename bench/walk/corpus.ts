// A seeded CJK-heavy corpus: memos of about 300 characters from a word list, a fifth with links and tags.
import type { WalkNote } from "../../web/src/review/walk/types";

const WORDS = (
  "今天 明天 昨天 下午 上午 晚上 想到 觉得 发现 记得 慢慢 明白 后来 时候 朋友 家人 同事 老师 学生 城市 乡村 公园 图书馆 博物馆 动物园 " +
  "咖啡 茶叶 早餐 晚饭 旅行 火车 飞机 地铁 天气 下雨 阳光 季节 春天 夏天 秋天 冬天 读书 写作 笔记 卡片 思考 记忆 遗忘 习惯 计划 " +
  "目标 工作 项目 会议 报告 数据 模型 算法 程序 计算机 网络 软件 设计 产品 用户 市场 价格 经济学 心理学 社会学 历史 哲学 文学 诗歌 " +
  "小说 电影 音乐 绘画 摄影 运动 跑步 游泳 健康 睡眠 情绪 压力 焦虑 安静 自由 选择 问题 答案 方法 经验 知识 学习 教育 科学 实验 " +
  "观察 结论 假设 证据 逻辑 系统 结构 关系 变化 发展 未来 过去 现在 意义 价值 生活 世界 自然 森林 河流 山脉 海洋 沙漠 草原"
).split(" ");
const PUNCT = ["，", "。", "；", "！", "？", "、"];

function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export function makeCorpus(n: number, seed = 42): WalkNote[] {
  const random = seeded(seed);
  const notes: WalkNote[] = [];
  for (let i = 0; i < n; i++) {
    let text = "";
    while (text.length < 290) {
      text += WORDS[Math.floor(random() * WORDS.length)];
      if (random() < 0.25) text += PUNCT[Math.floor(random() * PUNCT.length)];
      if (random() < 0.03) text += " note ";
    }
    if (i % 5 === 0 && i > 0) text += ` [[memo:w${Math.floor(random() * i)}]] #${WORDS[Math.floor(random() * 20)]}`;
    notes.push({ id: `w${i}`, content: text, tags: [], createdAtSec: 1_600_000_000 + i * 600, relations: [], isWeRead: false });
  }
  return notes;
}

/** The corpus with one memo edited. */
export function withOneEdit(notes: WalkNote[]): WalkNote[] {
  const at = Math.floor(notes.length / 2);
  return notes.map((n, i) => (i === at ? { ...n, content: n.content + "又想到一句新的话。" } : n));
}
