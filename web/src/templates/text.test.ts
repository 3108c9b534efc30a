import { describe, expect, it } from "vitest";
import { BUILTIN_TEMPLATES, builtinSkeleton, findBuiltin, templateLocale } from "./builtins";
import { expandTemplate, resolveDefaultTemplate, templateDescription, templateSlotCount, todayString } from "./expand";
import { answerTemplateAskText, dictationBlock, mergeTemplateFill, normaliseHeading } from "./fill";
import { blockGaps, defaultTemplateName, fixBlockGaps, lintSkeleton, truncateSkeleton } from "./skeleton";

const builtin = (id: string) => findBuiltin(id)!;

describe("built-in skeletons and expansion", () => {
  it("builds the meeting skeleton with its date line and the caret at the end of the first heading", () => {
    const skeleton = builtinSkeleton(builtin("meeting"), "en");
    expect(skeleton).toBe(
      ["{{date}}", "", "### Agenda", "", "### Decisions", "", "### Open disagreement", "", "### Actions (who / by when)", "", "- [ ] "].join("\n"),
    );
    const { text, caretOffset } = expandTemplate(skeleton, { date: "2026-03-05" });
    expect(text.startsWith("2026-03-05\n")).toBe(true);
    expect(caretOffset).toBe(22);
    expect(text.slice(0, caretOffset).endsWith("### Agenda")).toBe(true);
  });

  it("puts the caret at the reading template's quote line, counting UTF-16 units", () => {
    const { text, caretOffset } = expandTemplate(builtinSkeleton(builtin("reading"), "zh-Hans"), { date: "x" });
    expect(text.slice(caretOffset).startsWith("> \n")).toBe(true);
    expect(expandTemplate("😀 ### no\n### 😀\n\ngo", { date: "" }).caretOffset).toBe("😀 ### no\n### 😀\n\n".length);
  });

  it.each([
    ["{{ date }} {{date}} {{Date}} {{title}}", { date: "D", title: "T" }, "D D {{Date}} T", 14],
    ["{{title}}|", { date: "D" }, "|", 1],
    ["", { date: "D" }, "", 0],
    ["### A\n### B", { date: "D" }, "### A\n### B", 5],
    ["### A", { date: "D" }, "### A", 5],
    ["intro\n## A\nbody", { date: "D" }, "intro\n## A\nbody", 11],
    ["### A\n\n\nbody", { date: "D" }, "### A\n\n\nbody", 7],
  ])("expands %j", (skeleton, vars, text, caret) => {
    expect(expandTemplate(skeleton, vars)).toEqual({ text, caretOffset: caret });
  });

  it("falls back to English headings and maps languages to template locales", () => {
    expect(templateLocale("en")).toBe("en");
    expect(templateLocale("zh-Hant")).toBe("zh-Hant");
    expect(templateLocale("fr")).toBe("zh-Hans");
    expect(builtinSkeleton({ ...builtin("aar"), headings: { en: ["Only"] } }, "zh-Hant")).toBe("### Only");
    expect(BUILTIN_TEMPLATES.map((b) => b.id)).toEqual(["aar", "ten-ten-ten", "wbs", "meeting", "reading"]);
  });

  it("writes today with leading zeros", () => {
    expect(todayString(new Date(2026, 2, 5, 23, 59))).toBe("2026-03-05");
  });

  it.each([
    ["## Weekly review\nbody", 40, "Weekly review"],
    ["\n  \n- [ ] call mum", 40, "call mum"],
    ["12. [x] done", 40, "done"],
    ["* item", 40, "item"],
    ["😀😀😀", 2, "😀😀"],
    ["", 40, ""],
  ])("describes %j", (content, limit, expected) => {
    expect(templateDescription(content, limit)).toBe(expected);
  });

  it.each([
    ["### A\n- [ ] x\n## B", 2],
    ["- [ ] a\n- [x] b\n- [X] c", 2],
    ["plain\ntext", 0],
  ])("counts the slots of %j", (content, n) => {
    expect(templateSlotCount(content)).toBe(n);
  });
});

describe("default template for blank memos", () => {
  const list = (templateId: string) => ({
    templates: [{ name: "users/1/templates/w", title: "Weekly", content: "{{date}}\n### Done\n\nx" }],
    defaultTemplates: templateId === "none" ? [] : [{ scenario: "new", templateId }],
  });
  const names = (id: string) => (id === "reading" ? "Reading notes" : undefined);
  it.each([
    ["builtin:reading", { template: { id: "reading", name: "Reading notes" }, startsWith: "### The passage" }],
    ["builtin:wbs", { template: { id: "wbs", name: "wbs" }, startsWith: "### Goal in one line" }],
    ["users/1/templates/w", { template: { id: "users/1/templates/w", name: "Weekly" }, startsWith: "2026-03-05\n### Done" }],
    ["builtin:nope", null],
    ["users/1/templates/gone", null],
    ["", null],
    ["none", null],
  ])("%s", (id, expected) => {
    const got = resolveDefaultTemplate({ snapshot: list(id), locale: "en", builtinName: names, date: "2026-03-05" });
    if (!expected) return expect(got).toBeNull();
    expect(got?.template).toEqual(expected.template);
    expect(got?.seed.startsWith(expected.startsWith)).toBe(true);
    expect(got?.caret).toBe(expandTemplate(got!.seed, { date: "" }).caretOffset);
  });

  it("puts the caret of a reading default at its quote line", () => {
    const got = resolveDefaultTemplate({ snapshot: list("builtin:reading"), locale: "en", builtinName: names })!;
    expect(got.seed.slice(got.caret).startsWith("> ")).toBe(true);
  });
});

describe("save as template checks", () => {
  it("keeps 10 of 12 lines of 49 characters and reports 100 dropped", () => {
    const text = Array.from({ length: 12 }, (_, i) => String(i).padEnd(49, "x")).join("\n");
    expect(text.length).toBe(599);
    const r = truncateSkeleton(text);
    expect(r).toMatchObject({ truncated: true, keptLines: 10, droppedLines: 2, droppedRunes: 100 });
    expect(r.text.length).toBe(499);
  });

  it("drops a code block the cut would end inside, and trailing blank lines", () => {
    const text = ["### A", "", "```", "x".repeat(30), "y".repeat(30), "```", "tail"].join("\n");
    const r = truncateSkeleton(text, 50);
    expect(r.text).toBe("### A");
    expect(r).toMatchObject({ keptLines: 1, droppedLines: 6 });
  });

  it("cuts a first line longer than the limit by code points, and leaves short text alone", () => {
    expect(truncateSkeleton("😀".repeat(8), 5)).toEqual({ text: "😀".repeat(5), truncated: true, keptLines: 1, droppedLines: 0, droppedRunes: 3 });
    expect(truncateSkeleton("a\nb", 3)).toEqual({ text: "a\nb", truncated: false, keptLines: 2, droppedLines: 0, droppedRunes: 0 });
  });

  it("proposes a name from the first line, cut to 20 characters", () => {
    expect(defaultTemplateName("## Weekly review\n")).toBe("Weekly review");
    expect(defaultTemplateName("- [ ] call mum")).toBe("call mum");
    expect(defaultTemplateName("a".repeat(30))).toBe("a".repeat(20));
  });

  it("lists each check by line, ignoring fenced code", () => {
    const text = ["##### Detail", "### #idea", "see [[memo:abc]]", "> [!tip] x", "```", "##### Detail #x [[y]]", "```", "Context", "Some text"].join("\n");
    expect(lintSkeleton(text).map((i) => [i.code, i.line, i.hint])).toEqual([
      ["heading-depth", 1, "只支持 h1–h4，当前是 h5"],
      ["bare-tag", 2, "裸 `#词` 会变成真标签，要标记就写进标题文字里"],
      ["wikilink", 3, "`[[…]]` 会变成真链接，骨架里不要引用具体笔记"],
      ["callout", 4, "编辑器没有 callout/admonition 块，`> [!tip]` 只会渲染成引用"],
      ["block-gap", 8, "这里缺一个空行，插入瞬间会被编辑器改写"],
    ]);
  });

  it("reports an open fence and an overlong skeleton as whole-text issues first", () => {
    const issues = lintSkeleton("### A\n#tag\n```\nx", { maxRunes: 5 });
    expect(issues.map((i) => [i.code, i.line])).toEqual([
      ["unclosed-fence", 0],
      ["too-long", 0],
      ["bare-tag", 2],
    ]);
    expect(issues[1]!.hint).toBe("骨架 16 字，超过 5 字的上限，用户的正文会没地方写");
    expect(lintSkeleton("a #b c#d ## e")).toEqual([expect.objectContaining({ code: "bare-tag" })]);
    expect(lintSkeleton("issue #")).toEqual([]);
  });

  it("finds missing blank lines only where the editor would join blocks, and fixes them", () => {
    expect(blockGaps(["Context", "Some text", "- item", "### H", "text", "> q", "1. x", "```", "a", "b", "```", "z"])).toEqual([1]);
    expect(fixBlockGaps("Context\nSome text\nmore")).toEqual({ text: "Context\n\nSome text\n\nmore", added: 2 });
    const fixed = fixBlockGaps("### A\nContext\nSome text").text;
    expect(lintSkeleton(fixed)).toEqual([]);
  });
});

describe("AI fill merge", () => {
  const skeleton = builtinSkeleton(builtin("meeting"), "en").replace("{{date}}", "2026-03-05");

  it("fills matching sections, marks missing ones, and prefixes task and quote slots", () => {
    const r = mergeTemplateFill(
      skeleton,
      [
        { heading: "##  Agenda\t", content: "Budget\n\nHiring", missing: false },
        { heading: "Agenda", content: "ignored", missing: false },
        { heading: "Decisions", content: "  ", missing: true },
        { heading: "### Actions (who / by when)", content: "Ann: budget\nBo: hire", missing: false, kind: "todo" },
        { heading: "##", content: "nothing", missing: false },
      ],
      "Not mentioned",
    );
    expect(r.text).toBe(
      [
        "2026-03-05",
        "",
        "### Agenda",
        "",
        "Budget",
        "",
        "Hiring",
        "",
        "### Decisions",
        "",
        "Not mentioned",
        "",
        "### Open disagreement",
        "",
        "### Actions (who / by when)",
        "",
        "- [ ] Ann: budget",
        "- [ ] Bo: hire",
      ].join("\n"),
    );
    expect(r.missingHeadings).toEqual(["Decisions"]);
    expect(r.issues).toEqual([]);
  });

  it("keeps a section no slot names without its blank ends, quotes quote slots, and refuses hostile content", () => {
    const r = mergeTemplateFill("### Q\n\n### Own\n\n\nkeep\n\n", [{ heading: "Q", content: "a\nb", missing: false, kind: "quote" }], "未提到");
    expect(r.text).toBe("### Q\n\n> a\n> b\n\n### Own\n\nkeep");
    const bad = mergeTemplateFill("### Q", [{ heading: "Q", content: "##### deep\n#tag", missing: false }], "-");
    expect(bad.issues.map((i) => i.code)).toEqual(["heading-depth", "bare-tag"]);
  });

  it("normalises headings", () => {
    expect(normaliseHeading("  ###   My \t take  ")).toBe("My take");
  });
});

describe("fill applied to a dictation", () => {
  it.each([
    ["## Standup\n\n#work #daily\nwe talked", "## Standup\n\n#work #daily\n\nFILLED"],
    ["## Standup   \nwe talked", "## Standup\n\nFILLED"],
    ["## Standup\n\nnot #a tag line", "## Standup\n\nFILLED"],
    ["#work\nwe talked", "FILLED"],
    ["we talked", "FILLED"],
  ])("keeps the title lines of %j", (dictated, expected) => {
    expect(dictationBlock(dictated, "FILLED")).toBe(expected);
  });

  it("answers the ask in the asked section only, outside fenced code", () => {
    const text = "### Agenda\n\nNot mentioned\n\n```\n### Decisions\nNot mentioned\n```\n### Decisions\n\nNot mentioned";
    const got = answerTemplateAskText(text, "Decisions", "Not mentioned", "  Ship it ");
    expect(got?.text).toBe("### Agenda\n\nNot mentioned\n\n```\n### Decisions\nNot mentioned\n```\n### Decisions\n\nShip it");
    expect(got?.caret).toBe(got!.text.length);
  });

  it.each([
    ["a missing heading", "### Agenda\n\nNot mentioned", "Decisions"],
    ["a label already answered", "### Decisions\n\nwe agreed", "Decisions"],
    ["a label only in the next section", "### Decisions\n\nx\n### Other\nNot mentioned", "Decisions"],
    ["a label behind a fence", "### Decisions\n\n```\nNot mentioned\n```", "Decisions"],
  ])("answers nothing for %s", (_label, text, heading) => {
    expect(answerTemplateAskText(text, heading, "Not mentioned", "y")).toBeNull();
  });
});
