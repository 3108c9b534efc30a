import { describe, expect, it } from "vitest";
import {
  appendMemoLink,
  appendTask,
  cancelTask,
  childBlockLines,
  deleteTask,
  hasCheckedTasks,
  memoTodoTitle,
  parseChildLines,
  parseTasks,
  plainTaskText,
  readChildBlock,
  readTaskLine,
  removeCheckedTasks,
  renameTask,
  setTaskDue,
  setTaskMetaField,
  setTaskPriority,
  setTaskReminder,
  setTaskRepeat,
  subtaskProgress,
  taskBodyEndOffset,
  taskCounts,
  taskLineNumber,
  taskPositions,
  writeChildBlock,
} from "./taskLine";
import { findTaskMetaSpans, formatTaskMeta, splitTaskMeta, stripTaskMeta } from "./taskMeta";
import { setTaskChecked, setTaskCheckedAtLine } from "./taskEdits";

const NOW = new Date(2026, 2, 10, 9, 30); // 2026-03-10 local
const TODAY = "2026-03-10";
/** A rewrite that changes nothing but the canonical form. */
const touch = (line: string) => setTaskMetaField(line, 0, "start", readTaskLine(line, 0)!.meta.start ?? null);

describe("task items", () => {
  it.each([
    ["- [ ]", []],
    ["- [ ]\n", [[0, false]]],
    ["- [ ]  ", [[0, false]]],
    ["- [ ]x", []],
    ["* [X] b\n  - [ ] c", [[0, true], [1, false]]],
    ["1) [ ] call", [[0, false]]],
    ["> - [ ] quoted", [[0, false]]],
    ["> > - [ ] x", [[0, false]]],
    ["```\n- [ ] code\n```\n[ ] not a list", []],
    ["- [ ] a\n  ---", [[0, false]]], // memos have no setext headings
    ["$$\n- [ ] math\n$$", []],
    ["text\n\n- [x] done\n- [ ] open\n\n  more", [[2, true], [3, false]]],
  ])("taskPositions(%j)", (content, want) => {
    expect(taskPositions(content).map((p) => [p.lineNumber, p.checked])).toEqual(want);
  });

  it("parseTasks reports content, indentation and nesting", () => {
    const content = "- Trip\n  - [ ] Book ⏫\n    - [x] sub\n> > - [ ] x\r\n\n - [ ]  spaced";
    expect(parseTasks(content)).toEqual([
      { lineNumber: 1, taskIndex: 0, checked: false, content: "Book ⏫", indentation: 2, parentTask: false },
      { lineNumber: 2, taskIndex: 1, checked: true, content: "sub", indentation: 4, parentTask: true },
      { lineNumber: 3, taskIndex: 2, checked: false, content: "", indentation: 0, parentTask: false },
      { lineNumber: 5, taskIndex: 3, checked: false, content: "spaced", indentation: 1, parentTask: false },
    ]);
    expect(taskCounts(content)).toEqual({ total: 4, completed: 1, incomplete: 3 });
    expect(hasCheckedTasks(content)).toBe(true);
    expect(taskLineNumber(content, 4)).toBe(-1);
    expect(readTaskLine(content, 2)).toBeNull(); // the parser's task, the line pattern's no-match
  });
});

describe("metadata", () => {
  it.each([
    ["- [ ] Pay rent 📅 2026-03-01 ⏫ 🔁 every month", "- [ ] Pay rent ⏫ 📅 2026-03-01 🔁 every month"],
    ["- [ ] A 📅 2026-01-02 B", "- [ ] A B 📅 2026-01-02"],
    ["- [ ] A 📅 2026-01-02 📅 2026-02-02", "- [ ] A 📅 2026-01-02"],
    ["- [ ] x ⏰ 2026-05-01 📅 tomorrow", "- [ ] x ⏰ 2026-05-01 📅 tomorrow"],
    ["- [X] x", "- [ ] x"],
    ["- [x] x ✅ 2026-01-01 ❌ 2026-01-02", "- [x] x ❌ 2026-01-02"],
    ["- [ ] a 🛫 2026-01-01 09:00 ⏳2026-01-02 ⏰ 2026-01-03 10:00 🔁  every day  ✅ 2026-01-04", "- [x] a 🛫 2026-01-01 09:00 ⏳ 2026-01-02 ⏰ 2026-01-03 10:00 🔁 every day ✅ 2026-01-04"],
    ["- [ ] vs ⏰\ufe0f 2026-01-03 10:00", "- [ ] vs ⏰\ufe0f 2026-01-03 10:00"],
  ])("canonical rewrite of %j", (line, want) => {
    expect(touch(line)).toBe(want);
  });

  it("splitTaskMeta keeps the body's leading whitespace and the first token of a field", () => {
    expect(splitTaskMeta(" Pay 🔁 every week ⏫ 📅 2026-01-01 ✅ 2026-01-05")).toEqual({
      body: " Pay ⏫",
      repeat: "every week",
      due: "2026-01-01",
      done: "2026-01-05",
    });
    expect(splitTaskMeta(" a 🔁 x 📅 bad")).toEqual({ body: " a 📅 bad", repeat: "x" });
    expect(formatTaskMeta({ body: " t", done: "d", cancelled: "c" })).toBe(" t ❌ c");
  });

  it("spans, stripping and plain text", () => {
    const text = "Buy ⏫ milk 📅 2026-01-02 10:00 🔁 every day ✅ 2026-01-03";
    const spans = findTaskMetaSpans(text);
    expect(spans.map((s) => text.slice(s.start, s.end))).toEqual(["⏫", "📅 2026-01-02 10:00", "🔁 every day", "✅ 2026-01-03"]);
    expect(stripTaskMeta(text)).toBe("Buy milk");
    expect(plainTaskText("See [[memo:a|Plan]] ![i](u)  and [site](x) **b** __u__ ~~s~~ ==h== `c` *i* [[memo:b]]")).toBe(
      "See Plan and site b u s h c i",
    );
    expect(plainTaskText("a ** b** *c *")).toBe("a ** b** *c *");
  });
});

describe("rewrites", () => {
  it("setting a due date on a hand-checked line without done unchecks it", () => {
    expect(setTaskDue("- [x] done by hand", 0, "2026-04-01")).toBe("- [ ] done by hand 📅 2026-04-01");
    expect(setTaskDue("- [ ] t 📅 2026-04-01", 0, null)).toBe("- [ ] t");
    expect(setTaskReminder("- [ ] t", 0, "  ")).toBe("- [ ] t");
    expect(setTaskRepeat("- [ ] t", 0, " every day ")).toBe("- [ ] t 🔁 every day");
    const line = "- [ ] untouched";
    expect(setTaskDue(line, 3, "2026-01-01")).toBe(line);
  });

  it("check, uncheck and cancel", () => {
    expect(setTaskChecked("- [ ] a ❌ 2026-01-01", 0, true, NOW)).toBe(`- [x] a ✅ ${TODAY}`);
    expect(setTaskChecked("- [x] a ✅ 2026-01-01", 0, false, NOW)).toBe("- [ ] a");
    expect(setTaskChecked("- [x] a ✅ 2026-01-01", 0, true, NOW)).toBe(`- [x] a ✅ ${TODAY}`);
    expect(cancelTask("- [x] a ✅ 2026-01-01", 0, NOW)).toBe(`- [x] a ❌ ${TODAY}`);
    expect(setTaskCheckedAtLine("text\n- [ ] a", 1, true, NOW)).toBe(`text\n- [x] a ✅ ${TODAY}`);
    expect(setTaskCheckedAtLine("text", 0, true, NOW)).toBe("text");
  });

  it("keeps CRLF on rewritten and inserted lines", () => {
    const content = "- [ ] a 📅 2026-03-10 🔁 every day\r\n  > note\r\n- [ ] b\r\n";
    const checked = setTaskChecked(content, 0, true, NOW);
    expect(checked).toBe(
      `- [x] a 📅 2026-03-10 🔁 every day ✅ ${TODAY}\r\n  > note\r\n- [ ] a 📅 2026-03-11 🔁 every day\r\n- [ ] b\r\n`,
    );
    const unchecked = setTaskChecked(checked, 0, false, NOW);
    expect(unchecked).toContain("- [ ] a 📅 2026-03-11 🔁 every day\r\n");
  });

  it("priority and rename", () => {
    expect(setTaskPriority("- [ ] a ⏫ b 🔽 📅 2026-01-01", 0, "medium")).toBe("- [ ] a b 🔼 📅 2026-01-01");
    expect(setTaskPriority("- [ ] a 🔼", 0, null)).toBe("- [ ] a");
    expect(renameTask("- [ ] a 🔼 📅 2026-01-01", 0, "b")).toBe("- [ ] b 🔼 📅 2026-01-01");
    expect(renameTask("- [ ]  a 🔽 ⏫", 0, "  new \n name ")).toBe("- [ ]  new name ⏫");
    expect(renameTask("- [ ] a", 0, "  ")).toBe("- [ ] a");
  });

  it("delete, append and remove completed", () => {
    expect(deleteTask("- [ ] a\n  - [ ] sub\n  > note\n\nnext", 0)).toBe("next");
    expect(deleteTask("- [ ] a\n- [ ] b", 0)).toBe("- [ ] b");
    expect(appendTask("Para", "  new   task ")).toBe("Para\n\n- [ ] new task");
    expect(appendTask("- [ ] a\n\n", "b")).toBe("- [ ] a\n- [ ] b");
    expect(appendTask("", "text")).toBe("- [ ] text");
    expect(appendTask("x\r\n- [ ] a\r\n", "b")).toBe("x\r\n- [ ] a\r\n- [ ] b");
    const mixed = "# T\n- [x] done\n  - [ ] child\n\n- [ ] open\n  - [x] nested done\n- [ ] last";
    expect(removeCheckedTasks(mixed)).toBe("# T\n- [ ] open\n- [ ] last");
    const none = "- [ ] a";
    expect(removeCheckedTasks(none)).toBe(none);
  });

  it("taskBodyEndOffset stops before trailing metadata", () => {
    const content = "intro\n- [ ] Pay rent ⏫ 📅 2026-03-01  ";
    const at = taskBodyEndOffset(content, 0)!;
    expect(content.slice(0, at)).toBe("intro\n- [ ] Pay rent");
    expect(taskBodyEndOffset(content, 1)).toBeNull();
  });
});

describe("child blocks", () => {
  const content = [
    "- [ ] Task",
    "  - [x] done sub",
    "  > first note",
    "  > <!--img:attachments/pic width=40-->",
    "  - [ ] open sub",
    "    - [ ] deeper (other indent ends the block)",
    "- [ ] Other",
    "",
    "  - [ ] not a child (blank line before)",
  ].join("\n");

  it("reads subtasks, images and notes", () => {
    expect(readChildBlock(content, 0)).toEqual({
      note: "first note",
      images: ["attachments/pic"],
      subtasks: [
        { text: "done sub", done: true },
        { text: "open sub", done: false },
      ],
    });
    expect(readChildBlock(content, 4)).toEqual({ note: "", images: [], subtasks: [] });
    expect(subtaskProgress(readChildBlock(content, 0).subtasks)).toEqual({ done: 1, total: 2 });
  });

  it("writes the Markdown form and reads it back", () => {
    const block = { note: "line 1\r\n\r\nline 3  ", images: ["attachments/i"], subtasks: [{ text: " s ", done: true }, { text: " ", done: false }] };
    const written = writeChildBlock("- [ ] T\r\n- [ ] U", 0, block);
    expect(written).toBe("- [ ] T\r\n  - [x] s\r\n  > line 1\r\n  >\r\n  > line 3\r\n  > <!--img:attachments/i-->\r\n- [ ] U");
    expect(readChildBlock(written, 0)).toEqual({ note: "line 1\n\nline 3", images: ["attachments/i"], subtasks: [{ text: "s", done: true }] });
    expect(writeChildBlock(written, 0, { note: "", images: [], subtasks: [] })).toBe("- [ ] T\r\n- [ ] U");
  });

  it("glyph lines", () => {
    expect(parseChildLines(["☐ a ", "☑b", " <!--img:attachments/x--> ", "note", "", ""])).toEqual({
      note: "note",
      images: ["attachments/x"],
      subtasks: [
        { text: "a", done: false },
        { text: "b", done: true },
      ],
    });
    expect(childBlockLines({ note: "n", images: ["attachments/x", ""], subtasks: [{ text: "s", done: false }] })).toEqual([
      "n",
      "<!--img:attachments/x-->",
      "☐ s",
    ]);
  });
});

describe("titles and links", () => {
  it.each([
    ["#work #home\n- [ ] x\nBuy a new laptop for the studio today", "Buy a new laptop for th…"],
    ["> ☐ sub\n##\n> ## Heading **bold**", "Heading bold"],
    ["- bullet [[memo:a|Link]]", "bullet Link"],
    ["- [ ] only tasks", ""],
  ])("memoTodoTitle(%j)", (content, want) => {
    expect(memoTodoTitle(content)).toBe(want);
  });

  it("appendMemoLink", () => {
    expect(appendMemoLink(" text \n", "u1", " A|B] very long title that keeps going on ")).toBe(
      "text\n\n[[memo:u1|AB very long title that]]",
    );
    expect(appendMemoLink("t", "u1", "|]")).toBe("t\n\n[[memo:u1]]");
  });
});
