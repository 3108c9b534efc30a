import { describe, expect, it } from "vitest";
import { applyDraftToContent, draftDirty, draftOf, needsScopeQuestion, repeatWithUntil } from "./detail";
import { memoTodoItems } from "./items";
import { detachOccurrence } from "../tasks";

const NOW = new Date(2026, 3, 28, 9);
const item = (content: string) => memoTodoItems({ name: "memos/m", content })[0];

describe("task detail drafts", () => {
  const weekly = item("- [ ] stand-up 📅 2026-05-01 🔁 every week");

  it("asks which occurrences a date change of a repeating task moves, not for a title or a rule change", () => {
    expect(needsScopeQuestion(weekly, { ...draftOf(weekly), due: "2026-05-03" })).toBe(true);
    expect(needsScopeQuestion(weekly, { ...draftOf(weekly), title: "daily stand-up" })).toBe(false);
    expect(needsScopeQuestion(weekly, { ...draftOf(weekly), due: "2026-05-03", repeat: "every day" })).toBe(false);
    expect(draftDirty(weekly, draftOf(weekly))).toBe(false);
  });

  it("changes only this occurrence: the task loses its rule and the next one keeps the old dates", () => {
    const edited = applyDraftToContent(weekly, { ...draftOf(weekly), due: "2026-05-03" });
    expect(detachOccurrence(weekly.sourceContent, edited, 0, NOW)).toBe("- [ ] stand-up 📅 2026-05-03\n- [ ] stand-up 📅 2026-05-08 🔁 every week");
  });

  it("writes the end of a repeat into the rule", () => {
    expect(repeatWithUntil("every weekday", "2026-12-31")).toBe("every weekday until 2026-12-31");
    expect(repeatWithUntil("  ", "2026-12-31")).toBe("");
    const daily = item("- [ ] walk 🔁 every weekday until 2026-12-31");
    expect([draftOf(daily).repeat, draftOf(daily).repeatUntil]).toEqual(["every weekday", "2026-12-31"]);
  });

  it("writes every field of the draft in canonical order", () => {
    const task = item("- [ ] plan 📅 2026-05-01\n  - [ ] one");
    const draft = { ...draftOf(task), title: "plan trip", priority: "high" as const, scheduled: "2026-04-30", reminder: "2026-04-30 09:00", note: "pack", subtasks: [{ text: "one", done: true }] };
    expect(applyDraftToContent(task, draft)).toBe("- [ ] plan trip ⏫ ⏳ 2026-04-30 📅 2026-05-01 ⏰ 2026-04-30 09:00\n  - [x] one\n  > pack");
  });
});
