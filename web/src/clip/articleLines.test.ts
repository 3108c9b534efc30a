import { describe, expect, it } from "vitest";
import { clipSource, codeLines, detectClipHeaderLines, findClipHeader, isClippedArticle } from "./articleLines";

const folded = (text: string) => [...detectClipHeaderLines(text)].sort((a, b) => a - b);

describe("clipped article header lines", () => {
  it("folds the byline block after the title, and only a real byline", () => {
    const cases: [string, string, number[]][] = [
      ["linked author and a date with a reading time", "# Tides\n[Ada King](https://a.example/u/ada)\n2026-01-05 · 阅读 3 分钟\n\nBody text.", [1, 2]],
      ["blank lines inside the block", "# Tides\n\n[Ada](https://a.example/u)\n\n2026-01-05\n\nBody", [1, 2, 3, 4]],
      ["plain name before the source address", "# Tides\nAda King\nhttps://a.example/p/1\n1,234 次浏览\n\nBody", [1, 2, 3]],
      ["bracketed name alone", "# Tides\n【海洋日报】\n\nBody paragraph that goes on.", [1]],
      ["Chinese date form and a view count", "# 潮汐\n[某人](https://a.example/u)\n2026年1月5日 | 12人阅读\nBody", [1, 2]],
      ["author then an ordinary paragraph: no byline", "# Tides\nAda King\nThe sea rises twice a day.", []],
      ["plain name without an address: no byline", "# Tides\nAda King\n2026-01-05\nBody", []],
      ["linked name stopped by a lone number", "# Tides\n[Ada](https://a.example/u)\n1999\nBody", []],
      ["no title: the byline starts the text", "[Ada](https://a.example/u)\n2026-01-05 · 5分钟阅读\nBody", [0, 1]],
      ["a second address ends the block", "# T\n[Ada](https://a.example/u)\nhttps://a.example/p\nhttps://b.example/q\nBody", [1, 2]],
      ["noise lines are skipped", "# T\n#剪藏\n[Ada](https://a.example/u)\n2026-01-05\nBody", [1, 2, 3]],
    ];
    for (const [name, text, lines] of cases) expect(folded(text), name).toEqual(lines);
  });

  it("never takes a title or byline from code", () => {
    const fenced = "```\n# Not a title\n```\n# Real\n[Ada](https://a.example/u)\n2026-01-05\nBody";
    expect(findClipHeader(fenced).title).toBe(3);
    expect(folded(fenced)).toEqual([4, 5]);
    expect(folded("# T\n```\n[Ada](https://a.example/u)\n2026-01-05\n```")).toEqual([]);
    // A backtick fence whose info string holds a backtick is prose.
    expect(codeLines(["``` a`b", "# x"])).toEqual([false, false]);
    expect(codeLines(["para", "    not code", "", "    code", "~~~", "x", "~~~~", "after"])).toEqual([false, false, false, true, true, true, true, false]);
  });

  it("reads the byline's parts", () => {
    expect(findClipHeader("# T\n[Ada King](https://a.example/u)\nhttps://a.example/p/1\n2026-01-05 · 阅读 3 分钟 · 1,234\nBody").byline).toEqual({
      first: 1,
      last: 3,
      author: "Ada King",
      authorUrl: "https://a.example/u",
      url: "https://a.example/p/1",
      publishedAt: "2026-01-05",
      metrics: ["阅读 3 分钟", "1,234"],
    });
  });

  it("knows a clipped article by its link card", () => {
    expect(isClippedArticle({ linkCard: { captureKind: "article" } as never })).toBe(true);
    expect(isClippedArticle({ linkCard: { captureKind: "link" } as never })).toBe(false);
    expect(isClippedArticle({ linkCard: undefined })).toBe(false);
  });

  it("names the source site by the address's host", () => {
    const cases: [string, string, string][] = [
      ["https://mp.weixin.qq.com/s/abc", "wechat", "#07C160"],
      ["https://www.zhihu.com/question/1", "zhihu", "#0084FF"],
      ["https://zhuanlan.zhihu.com/p/1", "zhihu", "#0084FF"],
      ["https://xhslink.com/a/b", "xiaohongshu", "#FF2442"],
      ["https://b23.tv/xyz", "bilibili", "#FB7299"],
      ["https://youtu.be/v", "youtube", "#FF0000"],
      ["https://twitter.com/u/status/1", "x", "var(--foreground)"],
      ["https://notzhihu.com/p", "web", "var(--primary)"],
      ["ftp://zhihu.com/x", "web", "var(--primary)"],
      ["not an address", "web", "var(--primary)"],
    ];
    for (const [url, channel, color] of cases) expect(clipSource(url), url).toEqual({ channel, siteNameKey: `editor.clip-source-${channel}`, url, color });
  });
});
