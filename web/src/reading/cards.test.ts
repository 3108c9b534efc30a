import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { Memo_ReadingRefSchema } from "@quorvale/proto";
import { cardsMarkdown, displayText, exportFileName, groupByDay, insightNote, insightSaved, jobPollDelay, readingTime, savedNotesRequest, showsReadingCard, stageLabelKey, type GroupLabels } from "./cards";

describe("the Markdown export", () => {
  it("writes the heading, quotes and details, and ends with a new line", () => {
    const at = Math.floor(new Date(2026, 0, 5, 22, 0).getTime() / 1000);
    const text = cardsMarkdown(
      [
        { quote: " 结构先于句子。 ", thought: " 先写主旨 ", chapter: "一 结构", created: at },
        { quote: "", thought: "只有想法", chapter: "", created: 0 },
      ],
      { heading: "《a/b: c》的卡片", chapter: "章节", date: "日期", thought: "想法" },
    );
    expect(text).toBe("# 《a/b: c》的卡片\n\n> 「结构先于句子。」\n\n- 章节：一 结构\n- 日期：2026-01-05\n- 想法：先写主旨\n\n> 「只有想法」\n");
  });

  it.each([
    ["设计/结构: 写作笔记", "设计_结构_ 写作笔记.md"],
    ['a\\b*c?d"e<f>g|h', "a_b_c_d_e_f_g_h.md"],
    ["plain", "plain.md"],
  ])("names %j as %j", (heading, name) => {
    expect(exportFileName(heading)).toBe(name);
  });
});

describe("reading cards", () => {
  const ref = (o: Parameters<typeof create<typeof Memo_ReadingRefSchema>>[1]) => create(Memo_ReadingRefSchema, o);
  it.each([
    ["a highlight", "weread", ref({ itemType: "highlight", quote: "q" }), true],
    ["an edited one", "weread", ref({ itemType: "highlight", quote: "q", edited: true }), false],
    ["another source", "", ref({ itemType: "highlight", quote: "q" }), false],
    ["progress with a title", "weread", ref({ itemType: "progress", bookTitle: "B" }), true],
    ["progress without a title", "weread", ref({ itemType: "finish" }), false],
    ["an empty thought", "weread", ref({ itemType: "thought" }), false],
  ])("%s shows a card: %s", (_l, source, reading, shown) => {
    expect(showsReadingCard({ source, reading })).toBe(shown);
  });

  it.each([
    [0, null],
    [59, { hours: 0, minutes: 1 }],
    [59 * 60, { hours: 0, minutes: 59 }],
    [3600, { hours: 1, minutes: 0 }],
    [3660, { hours: 1, minutes: 1 }],
    [10 * 3600 + 1800, { hours: 10, minutes: 0 }],
  ])("%i s of reading is %j", (s, t) => {
    expect(readingTime(s)).toEqual(t);
  });

  it.each([
    ["quote\n\n#微信读书/书", "quote"],
    ["quote\n\n— 来自\n\n#微信读书/书\n#微信读书/别的\n\n", "quote"],
    ["quote\n#微信读书/书\nmore", "quote\n#微信读书/书\nmore"],
    ["no tags", "no tags"],
  ])("cuts %j to %j", (text, shown) => {
    expect(displayText(text)).toBe(shown);
  });
});

describe("day grouping", () => {
  const labels: GroupLabels = {
    pinned: "P",
    today: "T",
    yesterday: "Y",
    recent7: "R7",
    none: "—",
    date: (d, same) => (same ? `${d.getMonth() + 1}/${d.getDate()}` : `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()}`),
    month: (d) => `M${d.getMonth() + 1}`,
    year: (d) => `Y${d.getFullYear()}`,
  };
  const now = new Date(2026, 5, 20, 12);
  const at = (y: number, m: number, d: number) => Math.floor(new Date(y, m, d, 9).getTime() / 1000);
  const memos = [
    { id: "p", pinned: true, t: at(2020, 0, 1) },
    { id: "t1", t: at(2026, 5, 20) },
    { id: "t2", t: at(2026, 5, 20) },
    { id: "y", t: at(2026, 5, 19) },
    { id: "w", t: at(2026, 5, 14) },
    { id: "m", t: at(2026, 1, 3) },
    { id: "old", t: at(2024, 3, 3) },
    { id: "again", t: at(2026, 5, 20) },
    { id: "none", t: 0 },
  ];
  const shape = (coarse: boolean, pinnedFirst: boolean) =>
    groupByDay(memos, (m) => m.t, { coarse, pinnedFirst, now, labels }).map((r) => (r.kind === "header" ? `[${r.label}]` : `${r.memo.id}:${r.place}`));

  it("groups coarsely with pinned first and no repeated header", () => {
    const rows = shape(true, true);
    expect(rows.slice(0, 11)).toEqual(["[P]", "p:solo", "[T]", "t1:first", "t2:last", "[Y]", "y:solo", "[R7]", "w:solo", "[M2]", "m:solo"]);
    expect(rows.slice(11)).toEqual(["[Y2024]", "old:first", "again:last", "[—]", "none:solo"]);
    expect(rows.filter((r) => r === "[T]")).toHaveLength(1);
  });

  it("writes dates without coarse mode and pinned memos stay in place without pinned first", () => {
    const rows = shape(false, false);
    expect(rows.slice(0, 2)).toEqual(["[2020/1/1]", "p:solo"]);
    expect(rows).toContain("[6/14]");
    expect(rows).toContain("[2024/4/3]");
  });
});

describe("AI job polling", () => {
  it.each([
    ["generating", 0, 3000],
    ["generating", 2, 3000],
    ["generating", 3, 10_000],
    ["failed", 1, false],
    ["ready", 5, false],
    [undefined, 0, false],
  ] as const)("%s after %i answers waits %s", (state, n, wait) => {
    expect(jobPollDelay(state, n)).toBe(wait);
  });
  it("labels known stages only", () => {
    expect(stageLabelKey("REASONING")).toBe("reading-ai-job.stage-reasoning");
    expect(stageLabelKey("???")).toBeNull();
  });
});

describe("an insight saved as a note", () => {
  it.each([
    [
      "links the alias where the description names it, outside links and tags",
      { title: "T", description: "#结构 重要：结构先于句子", sources: [{ memo: "memos/a", alias: "结构", quote: "x" }] },
      "T\n\n#结构 重要：[[memo:a|结构]]先于句子",
    ],
    [
      "links a phrase of the quote when the alias is absent",
      { title: "T", description: "我们要拥抱无聊。", sources: [{ memo: "memos/b", alias: "第三章", quote: "拥抱无聊，才能抵抗分心" }] },
      "T\n\n我们要[[memo:b|拥抱无聊]]。",
    ],
    [
      "appends a link after the description when nothing occurs, each source once",
      {
        title: "T",
        description: "nothing in common",
        sources: [
          { memo: "memos/c", alias: "别名", quote: "完全不同" },
          { memo: "memos/c", alias: "别名", quote: "完全不同" },
          { memo: "memos/d", alias: "", quote: "一二三四五六七八九十十一十二十三" },
        ],
      },
      "T\n\nnothing in common\n\n[[memo:c|别名]] [[memo:d|一二三四五六七八九十十一]]",
    ],
  ])("%s", (_l, insight, note) => {
    expect(insightNote(insight)).toBe(note);
  });
});

describe("an insight already saved", () => {
  const insight = { title: "结构先于句子", description: "先搭骨架", sources: [{ memo: "memos/a1", alias: "", quote: "骨架" }, { memo: "memos/b2", alias: "", quote: "别的" }] };
  it.each([
    ["the note it was saved as", insightNote(insight), true],
    ["after a frontmatter block and blank lines", "---\ntags: [x]\n---\n\n  结构先于句子（改）\n[[memo:b2]]", true],
    ["the title line linking another memo", "结构先于句子\n[[memo:zz]]", false],
    ["a source linked under another first line", "读书笔记\n结构先于句子\n[[memo:a1]]", false],
    ["a first line that only contains the title later", "关于结构先于句子\n[[memo:a1]]", false],
    ["a link to the source with an alias and anchor", "结构先于句子\n[[memo:a1#p2|骨架]]", true],
  ])("%s: %s", (_l, content, saved) => {
    expect(insightSaved(insight, [{ content: "unrelated [[memo:a1]]" }, { content }])).toBe(saved);
  });

  it("a blank title counts as never saved, and only the user's memos with a memo link are looked at", () => {
    expect(insightSaved({ title: "  ", sources: [{ memo: "memos/a1" }] }, [{ content: "\n[[memo:a1]]" }, { content: "x [[memo:a1]]" }])).toBe(false);
    expect(savedNotesRequest("7")).toEqual({ filter: 'creator_id == 7 && content.contains("[[memo:")', pageSize: 50 });
  });
});
