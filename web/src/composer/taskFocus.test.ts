// The caret request a task row leaves for the memo's editor.
import { afterEach, describe, expect, it } from "vitest";
import { setPendingTaskFocus, takePendingTaskFocus, taskCaret } from "./taskFocus";

afterEach(() => setPendingTaskFocus("", -1));

describe("pending task focus", () => {
  it("is taken once, by the editor of its own memo only", () => {
    setPendingTaskFocus("memos/a", 1);
    expect(takePendingTaskFocus("memos/b")).toBeNull();
    expect(takePendingTaskFocus(undefined)).toBeNull();
    expect(takePendingTaskFocus("memos/a")).toEqual({ memoName: "memos/a", taskIndex: 1 });
    expect(takePendingTaskFocus("memos/a")).toBeNull();
  });

  it("a newer request replaces the older one", () => {
    setPendingTaskFocus("memos/a", 0);
    setPendingTaskFocus("memos/b", 2);
    expect(takePendingTaskFocus("memos/a")).toBeNull();
    expect(takePendingTaskFocus("memos/b")).toEqual({ memoName: "memos/b", taskIndex: 2 });
  });

  const text = "Plan\n- [ ] buy milk 📅 2026-01-02\n  - [x] done one\n- [ ] call Bob";
  it.each<[string, number, number | null]>([
    ["first task: after its text, before the date", 0, text.indexOf(" 📅")],
    ["a nested task", 1, text.indexOf("done one") + "done one".length],
    ["the last task, at the end of the text", 2, text.length],
    ["a task that no longer exists", 3, null],
  ])("puts the caret on %s", (_label, index, expected) => {
    expect(taskCaret(text, { memoName: "memos/a", taskIndex: index })).toBe(expected);
  });

  it("ignores a request without a memo or with a bad index", () => {
    for (const [name, index] of [["", 0], ["memos/a", -1], ["memos/a", 1.5]] as const) {
      setPendingTaskFocus(name, index);
      expect(takePendingTaskFocus("memos/a")).toBeNull();
    }
  });
});
