import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, State } from "@quorvale/proto";
import { lastEditedText, menuSections, type MenuEntry, type MenuPlace } from "./menuSections";
import type { MenuSlotName, SlotEntry } from "./slots";

const t = (k: string) => k;
const entry = (id: string): SlotEntry => ({ id, label: id, run() {} });
const filled: Record<MenuSlotName, SlotEntry[]> = { ai: [entry("ai-tags")], template: [entry("template")], scan: [entry("scan")], share: [entry("share")] };
const ids = (sections: MenuEntry[][]) => sections.map((s) => s.map((e) => (e.kind === "action" ? e.id : e.entry.id)));

const place = (over: Partial<MenuPlace> = {}): MenuPlace => ({
  readonly: false,
  hostPage: "list",
  onMemoPage: false,
  hoverWide: false,
  hasDetailHandler: true,
  isAuthor: true,
  slot: (name) => filled[name],
  ...over,
});

describe("memo action menu sections", () => {
  const plain = create(MemoSchema, { name: "memos/a", content: "text", state: State.NORMAL });
  const tasks = create(MemoSchema, { name: "memos/b", content: "- [x] done\n- [ ] open", state: State.NORMAL });
  const archived = create(MemoSchema, { name: "memos/c", content: "- [x] done", state: State.ARCHIVED });
  const comment = create(MemoSchema, { name: "memos/d", content: "reply", parent: "memos/a", state: State.NORMAL });

  it.each([
    ["own memo on a narrow list", plain, place(), [["share", "edit", "copy", "view-detail"], ["pin", "annotate", "find-related"], ["ai-tags"], ["template", "scan"], ["export"], ["archive"]]],
    ["hover-capable wide screen leaves the card's own actions out", plain, place({ hoverWide: true }), [["annotate", "find-related"], ["ai-tags"], ["template", "scan"], ["export"], ["archive"]]],
    ["its own page, while editing", plain, place({ onMemoPage: true, hostPage: "detail", editing: true }), [["share", "copy"], ["pin"], ["ai-tags"], ["template", "scan"], ["export"], ["archive"]]],
    ["someone else's memo", plain, place({ readonly: true, hasDetailHandler: false, compactTouch: true }), [["copy"], ["export"]]],
    ["completed tasks, collapsed", tasks, place({ hoverWide: true, hostPage: "review", tasksCollapsed: true }), [["find-related", "collapse-tasks"], ["ai-tags"], ["template", "scan"], ["export"], ["archive", "remove-completed"]]],
    ["archived memo on the archive page", archived, place({ hostPage: "archive" }), [["export"], ["restore", "delete"]]],
    ["archived memo elsewhere", archived, place(), [["export"], ["restore"]]],
    ["a comment, to its author", comment, place({ hoverWide: true }), [["delete"]]],
    ["a comment, to another reader", comment, place({ hoverWide: true, isAuthor: false, readonly: true }), []],
  ] as const)("%s", (_what, memo, where, want) => {
    expect(ids(menuSections(memo, where, t))).toEqual(want);
  });

  it("leaves the entries of unfilled slots out and keeps the caller's and review sections first", () => {
    const sections = menuSections(plain, place({ hoverWide: true, slot: () => [], extra: [entry("extra")], review: { next: entry("next") } }), t);
    expect(ids(sections)).toEqual([["extra"], ["next"], ["annotate", "find-related"], ["export"], ["archive"]]);
  });

  it("labels pin by the memo's state and the task toggle by the collapsed set", () => {
    const pinned = create(MemoSchema, { ...tasks, pinned: true });
    const labels = menuSections(pinned, place(), t).flat().map((e) => (e.kind === "action" ? e.label : e.entry.label));
    expect(labels).toContain("common.unpin");
    expect(labels).toContain("memo.collapse-completed-task-list-items");
  });

  it("writes the last edit time as year-month-day hours:minutes", () => {
    expect(lastEditedText(new Date(2024, 0, 5, 7, 3))).toBe("2024-01-05 07:03");
  });
});
