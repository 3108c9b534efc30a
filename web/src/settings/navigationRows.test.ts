import { describe, expect, it } from "vitest";
import { moveNavigation, normalizeNavigation } from "../frame/routes/navigation";
import { navigationRows, previewTabs, toggleHidden } from "./navigationRows";

describe("navigation editor rows", () => {
  it("names the fixed entry, the second tab, the hidden ones and the rest of the sheet, phone entries only", () => {
    const pref = normalizeNavigation(["todo", "review", "walk"], ["todo"]);
    const rows = navigationRows(pref).map((r) => [r.entry.id, r.status]);
    expect(rows).toEqual([
      ["memos", "fixed"],
      ["todo", "hidden"],
      ["review", "bottom-tab"],
      ["walk", "more"],
      ["weread", "more"],
      ["insight", "more"],
    ]);
    expect(previewTabs(pref)).toEqual(["memos", "review", "more"]);
  });

  it("keeps the fixed entry visible and in place", () => {
    expect(toggleHidden([], "memos", false)).toEqual([]);
    expect(toggleHidden(["todo"], "todo", true)).toEqual([]);
    expect(toggleHidden(["todo"], "walk", false)).toEqual(["todo", "walk"]);
    expect(toggleHidden(["todo"], "todo", false)).toEqual(["todo"]);
    const order = normalizeNavigation(undefined, undefined).order;
    expect(moveNavigation(order, "memos", "walk")).toBeNull();
    expect(moveNavigation(order, "walk", "memos")).toBeNull();
    expect(moveNavigation(order, "walk", "walk")).toBeNull();
    expect(moveNavigation(order, "walk", "todo")).toEqual(["memos", "walk", "todo", "review", "weread", "insight", "attachments"]);
  });
});
