// Spoken edits on memo text: the on-device replacement grammar, the loose matcher, the operations with their
// reasons, and the inline difference of a change.
import { describe, expect, it } from "vitest";
import { applyVoiceEditOp, diffOf, localReplacement, looseMatch, opOf, replaceRanges, type VoiceEditOp } from "./ops";

describe("the local grammar", () => {
  it.each([
    ["把 周三 改成 周四。", { target: "周三", replacement: "周四" }],
    ["将“周三下午”换成「周五上午」！", { target: "周三下午", replacement: "周五上午" }],
    ["开会时间改为 十点 ", { target: "开会时间", replacement: "十点" }],
    ["把AA改成B再变成C", { target: "AA", replacement: "B再变成C" }],
    ["把A改成B", null],
    ["把周三变成周四，", { target: "周三", replacement: "周四" }],
    ["改成周四", null],
    ["把三改成四", null],
    ["把周三改成。", null],
    ["把待办周三改成周四", null],
    ["把第二条打勾", null],
    ["把周三取消置顶", null],
    ["把这段改写得正式一点", null],
    ["今天天气不错", null],
  ])("%s", (instruction, expected) => {
    expect(localReplacement(instruction)).toEqual(expected);
  });
});

describe("the loose matcher", () => {
  it.each([
    ["spaces inside the text", "周三开会，周 三下午，周三", "周三", [[0, 2], [5, 8], [11, 13]]],
    ["spaces inside the target", "明天周三开会", "周 三 开", [[2, 5]]],
    ["a line break is not ignored", "周\n三", "周三", "not_found"],
    ["a target of one non-space character", "a a a", " a ", "not_found"],
    ["occurrences do not overlap", "aaaa", "aa", [[0, 2], [2, 4]]],
    ["twenty occurrences are fine", "周三".repeat(20), "周三", 20],
    ["21 occurrences are too many", "周三 ".repeat(21), "周三", "too_many_candidates"],
  ])("%s", (_, text, target, expected) => {
    const m = looseMatch(text, target);
    if (typeof expected === "string") expect(m).toEqual({ ok: false, error: expected });
    else if (typeof expected === "number") expect(m.ok && m.ranges.length).toBe(expected);
    else expect(m).toEqual({ ok: true, ranges: expected.map(([start, end]) => ({ start, end })) });
  });

  it("replacing the ranges gives the new ranges with the texts they held", () => {
    const m = looseMatch("周三开会\n周 三见", "周三");
    expect(m.ok).toBe(true);
    if (!m.ok) return;
    expect(replaceRanges("周三开会\n周 三见", m.ranges, "周四")).toEqual({
      ok: true,
      content: "周四开会\n周四见",
      diffs: [
        { from: 0, to: 2, removed: "周三" },
        { from: 5, to: 7, removed: "周 三" },
      ],
    });
    expect(replaceRanges("x", [], "y")).toEqual({ ok: false, reason: "要改的那处已经找不到了" });
    expect(replaceRanges("xy", [{ start: 0, end: 1 }], "a\nb")).toEqual({ ok: false, reason: "替换内容不能包含换行" });
  });
});

const memo = "# 周会\n- [ ] 买菜\n  * [x] 写报告\n正文 #工作 #工作/周报 #工作室\n1. 三\n2) 一\n   续行\n\n3. 二";

describe("operations", () => {
  it.each<[string, string, VoiceEditOp, string]>([
    ["ticks the first task", memo, { op: "toggle_todo", index: 1 }, memo.replace("- [ ] 买菜", "- [x] 买菜")],
    ["unticks the second keeping indent and mark", memo, { op: "toggle_todo", index: 2 }, memo.replace("  * [x] 写报告", "  * [ ] 写报告")],
    ["toggles a task with a capital X", "+  [X]  a", { op: "toggle_todo", index: 1 }, "+ [ ] a"],
    ["deletes a task line", memo, { op: "delete_item", index: 1 }, memo.replace("- [ ] 买菜\n", "")],
    ["deletes the last line with the break before it", "a\n- [ ] b", { op: "delete_item", index: 1 }, "a"],
    ["inserts after a given task", memo, { op: "insert_item", text: " 寄信 ", afterIndex: 1 }, memo.replace("- [ ] 买菜\n", "- [ ] 买菜\n- [ ] 寄信\n")],
    ["inserts after the last task", memo, { op: "insert_item", text: "寄信" }, memo.replace("写报告\n", "写报告\n- [ ] 寄信\n")],
    ["inserts at the end without tasks", "正文", { op: "insert_item", text: "寄信" }, "正文\n- [ ] 寄信"],
    ["adds a tag at the head", "正文", { op: "add_tag", name: "#读书" }, "#读书\n正文"],
    ["removes a tag and its sub-tags, not a longer one", memo, { op: "remove_tag", name: "工作" }, memo.replace("正文 #工作 #工作/周报 #工作室", "正文 #工作室")],
    ["renumbers a numbered list by its numbers", "1. 三\n3) 二\n  续\n2. 一", { op: "reorder_list" }, "1. 三\n2. 一\n3) 二\n  续"],
    ["keeps equal numbers in their order", "2. a\n1. b\n2. c", { op: "reorder_list" }, "1. b\n2. a\n3. c"],
    ["rewrites the whole text", memo, { op: "rewrite", content: "新的" }, "新的"],
    ["replaces every loose match", "周三开会，周 三见", { op: "replace_text", target: "周三", replacement: "周四" }, "周四开会，周四见"],
  ])("%s", (_, text, op, content) => {
    expect(applyVoiceEditOp(text, op)).toEqual({ ok: true, content });
  });

  it.each<[string, string, VoiceEditOp, string]>([
    ["toggle_todo 3 of 2", memo, { op: "toggle_todo", index: 3 }, "第 3 条待办不存在（这条笔记一共有 2 条待办）"],
    ["toggle_todo 0", memo, { op: "toggle_todo", index: 0 }, "第 0 条待办不存在（这条笔记一共有 2 条待办）"],
    ["delete_item 5 of none", "正文", { op: "delete_item", index: 5 }, "第 5 条待办不存在（这条笔记一共有 0 条待办）"],
    ["insert after 4 of 2", memo, { op: "insert_item", text: "x", afterIndex: 4 }, "第 4 条待办不存在（这条笔记一共有 2 条待办）"],
    ["insert an empty item", memo, { op: "insert_item", text: "  " }, "待办内容为空"],
    ["insert an item with a break", memo, { op: "insert_item", text: "a\nb" }, "待办内容不能包含换行"],
    ["add an empty tag", memo, { op: "add_tag", name: " # " }, "标签名为空"],
    ["remove an empty tag", memo, { op: "remove_tag", name: "" }, "标签名为空"],
    ["remove a tag the memo lacks", memo, { op: "remove_tag", name: "工" }, "这条笔记本来就没有这个标签"],
    ["reorder without a list", "a\nb", { op: "reorder_list" }, "正文里没有有序列表"],
    ["reorder a list in order", "1. a\n2) b", { op: "reorder_list" }, "列表已经是按序号排好的"],
    ["replace 21 matches", "周三 ".repeat(21), { op: "replace_text", target: "周三", replacement: "周四" }, "匹配太多，请连上下文一起说"],
    ["replace what is not there", memo, { op: "replace_text", target: "周五", replacement: "周四" }, "没找到要改的那句，换个说法再说一次"],
    ["replace with a break", memo, { op: "replace_text", target: "买菜", replacement: "a\nb" }, "替换内容不能包含换行"],
    ["an operation applied elsewhere", memo, { op: "toggle_pin", value: true }, "unsupported op"],
  ])("%s: the reason verbatim", (_, text, op, reason) => {
    expect(applyVoiceEditOp(text, op)).toEqual({ ok: false, reason });
  });

  it.each([
    [{ op: "toggle_todo", index: 2 }, { op: "toggle_todo", index: 2 }],
    [{ op: "insert_item", text: "x" }, { op: "insert_item", text: "x", afterIndex: undefined }],
    [{ op: "dictate", text: "x", tags: ["a", 3] }, { op: "dictate", text: "x", todos: [], tags: ["a"] }],
    [{ op: "toggle_pin", value: "yes" }, { op: "toggle_pin", value: false }],
    [{ op: "explode" }, null],
    ["replace_text", null],
  ])("reads the server's %j", (raw, op) => {
    expect(opOf(raw)).toEqual(op);
  });
});

describe("the difference of a change", () => {
  it.each([
    ["a word replaced", "周三开会", "周四开会", { from: 1, to: 2, removed: "三" }],
    ["an append", "a", "a\n\nb", { from: 1, to: 4, removed: "" }],
    ["a deletion", "abc", "ac", { from: 1, to: 1, removed: "b" }],
    ["one emoji for another keeps the pair", "x😀y", "x😃y", { from: 1, to: 3, removed: "😀" }],
    ["an emoji appended after one", "😀", "😀😀", { from: 2, to: 4, removed: "" }],
    ["no change", "same", "same", null],
  ])("%s", (_, before, after, diff) => {
    expect(diffOf(before, after)).toEqual(diff);
  });
});
