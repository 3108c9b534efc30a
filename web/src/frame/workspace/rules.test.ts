import { describe, expect, it } from "vitest";
import {
  closePane,
  closeVoicePane,
  openDesk,
  openInPane,
  openVoicePane,
  paneMemoName,
  pressEditsMemo,
  readListWidth,
  readRail,
  switchRail,
  workspaceLayout,
} from "./rules";

describe("list width", () => {
  it.each([
    [null, 300],
    ["", 300],
    ["abc", 300],
    ["600", 480],
    ["100", 280],
    ["333.6", 334],
    ["400", 400],
  ])("stored %j reads as %d", (raw, expected) => {
    expect(readListWidth(raw)).toBe(expected);
  });
});

describe("workspaceLayout", () => {
  const base = { sidebarWidth: 220, listWidth: 300, memoOpen: false, voice: false, desk: false };
  it("at 1,400 px with sidebar 220 and list 300 the object pane is 880 wide from x = 520", () => {
    const l = workspaceLayout({ ...base, windowWidth: 1400, memoOpen: true });
    expect(l).toMatchObject({ workspaceWidth: 1180, split: true, main: "split", objectWidth: 880, objectLeft: 520, wantsCollapse: false, gutter: 4 });
  });
  it("at 900 px an open memo asks the sidebar to collapse; collapsed, the workspace stays split", () => {
    const open = workspaceLayout({ ...base, windowWidth: 900, memoOpen: true });
    expect(open).toMatchObject({ workspaceWidth: 680, split: true, wantsCollapse: true });
    const collapsed = workspaceLayout({ ...base, windowWidth: 900, sidebarWidth: 0, memoOpen: true });
    expect(collapsed).toMatchObject({ workspaceWidth: 900, split: true, objectLeft: 300, objectWidth: 600 });
    expect(workspaceLayout({ ...base, windowWidth: 900 }).wantsCollapse).toBe(false);
  });
  it("with no room beside the list an open memo takes over and the list goes off; closed, the list is full", () => {
    const wide = { ...base, windowWidth: 900, sidebarWidth: 420, listWidth: 480 };
    expect(workspaceLayout({ ...wide, memoOpen: true })).toMatchObject({
      workspaceWidth: 480,
      split: false,
      present: true,
      main: "off",
      objectWidth: 0,
      objectLeft: 420,
      gutter: 24,
    });
    expect(workspaceLayout(wide)).toMatchObject({ present: false, main: "full" });
    expect(workspaceLayout({ ...wide, voice: true })).toMatchObject({ present: true, main: "full" });
  });
  it("the desk asks for the collapse whatever the width", () => {
    expect(workspaceLayout({ ...base, windowWidth: 2000, memoOpen: true, desk: true }).wantsCollapse).toBe(true);
  });
});

describe("pane address", () => {
  const q = (s: string) => new URLSearchParams(s);
  it.each([
    ["first memo pushes", () => openInPane(q("filter=a"), "memos/A"), "filter=a&memo=A", false],
    ["another memo replaces, drops voice, desk and the old highlight", () => openInPane(q("memo=A&hl=x&desk=1&voice=1"), "memos/B"), "memo=B", true],
    ["highlight and cleared filters", () => openInPane(q("filter=tag&view=x"), "memos/B", "^b3", { clearFilters: true }), "view=x&memo=B&hl=%5Eb3", false],
    ["desk drops the list view", () => openDesk(q("view=masonry&hl=y"), "memos/C"), "memo=C&desk=1", false],
    ["voice pane replaces over a memo", () => openVoicePane(q("memo=A&hl=1")), "voice=1", true],
    ["voice pane pushes from the bare list", () => openVoicePane(q("")), "voice=1", false],
    ["voice pane replaces itself", () => openVoicePane(q("voice=1")), "voice=1", true],
    ["closing drops every pane key", () => closePane(q("memo=A&hl=x&desk=1&voice=1&filter=f"), { replace: true }), "filter=f", true],
  ])("%s", (_name, op, search, replace) => {
    const r = op();
    expect(r.search.toString()).toBe(search);
    expect(r.replace).toBe(replace);
  });
  it("closing an absent voice pane does nothing; the pane memo is named from the id", () => {
    expect(closeVoicePane(q("memo=A"))).toBeNull();
    expect(closeVoicePane(q("voice=1&memo=A"))?.search.toString()).toBe("memo=A");
    expect(paneMemoName(q("memo=A"))).toBe("memos/A");
    expect(paneMemoName(q(""))).toBeNull();
  });
});

describe("context rail", () => {
  const store = (o: Record<string, string>) => (k: string) => o[k] ?? null;
  it.each([
    [{ "memos-context-rail-open": "1" }, { open: false, tab: "relations" }],
    [{ "memos-context-rail-open": "1", "memos-context-rail-chosen": "1", "memos-context-rail-tab": "outline" }, { open: true, tab: "outline" }],
    [{ "memos-context-rail-chosen": "1", "memos-context-rail-open": "0", "memos-context-rail-tab": "bogus" }, { open: false, tab: "relations" }],
  ])("%j starts as %j", (stored, expected) => {
    expect(readRail(store(stored))).toEqual(expected);
  });
  it("the current tab toggles, another tab opens on it", () => {
    expect(switchRail({ open: true, tab: "outline" }, "outline")).toEqual({ open: false, tab: "outline" });
    expect(switchRail({ open: false, tab: "outline" }, "outline")).toEqual({ open: true, tab: "outline" });
    expect(switchRail({ open: false, tab: "relations" }, "outline")).toEqual({ open: true, tab: "outline" });
  });
});

describe("double click across the list and the pane", () => {
  const click = { name: "memos/A", x: 100, y: 100, time: 1000 };
  it.each([
    ["close in time and place", { x: 104, y: 103, time: 1200 }, false, true],
    ["too late", { x: 100, y: 100, time: 1351 }, false, false],
    ["too far", { x: 111, y: 100, time: 1100 }, false, false],
    ["while the desk is shown", { x: 100, y: 100, time: 1100 }, true, false],
  ])("%s", (_name, press, desk, expected) => {
    expect(pressEditsMemo(click, press, desk)).toBe(expected);
  });
  it("no remembered click edits nothing", () => {
    expect(pressEditsMemo(null, { x: 0, y: 0, time: 0 }, false)).toBe(false);
  });
});
