import { describe, expect, it } from "vitest";
import { toAccelerator } from "./accelerator";
import { explorerKindFor } from "./contexts";
import { isEntryActive } from "./Sidebar";
import { INITIAL_COLLAPSE, collapseReducer, parseSidebarWidth, type CollapseAction } from "./sidebarState";
import { whatsNewDecision } from "./whatsNew";

describe("accelerators for the shell", () => {
  it.each([
    ["mod+shift+n", "CommandOrControl+Shift+N"],
    ["mod+shift+m", "CommandOrControl+Shift+M"],
    ["mod+comma", "CommandOrControl+Comma"],
    [" Mod+Shift+L ", "CommandOrControl+Shift+L"],
    ["alt+mod+arrowup", "Alt+CommandOrControl+Up"],
    ["ctrl+space", "Ctrl+Space"],
    ["mod++f5", "CommandOrControl+F5"],
    ["", ""],
  ])("%j -> %j", (combo, expected) => {
    expect(toAccelerator(combo)).toBe(expected);
  });
});

describe("sidebar width", () => {
  it.each([
    [null, 220],
    ["abc", 220],
    ["", 220],
    ["999", 420],
    ["100", 160],
    ["250.6", 251],
  ])("stored %j -> %d", (raw, expected) => {
    expect(parseSidebarWidth(raw)).toBe(expected);
  });
});

describe("sidebar collapse", () => {
  const run = (...actions: CollapseAction[]) => actions.reduce(collapseReducer, INITIAL_COLLAPSE);

  it("expands again on restore after the workspace collapsed it", () => {
    expect(run({ type: "workspace-collapse" }).collapsed).toBe(true);
    expect(run({ type: "workspace-collapse" }, { type: "workspace-restore" })).toEqual(INITIAL_COLLAPSE);
  });

  it("ignores the workspace while the user has toggled, and restore only clears the user flag", () => {
    const s = run({ type: "workspace-collapse" }, { type: "user-toggle" }, { type: "workspace-collapse" });
    expect(s).toEqual({ collapsed: false, autoCollapsed: false, userToggled: true });
    expect(collapseReducer(s, { type: "workspace-restore" })).toEqual({ collapsed: false, autoCollapsed: false, userToggled: false });
  });

  it("does not claim a collapse the user made", () => {
    const s = run({ type: "user-set", collapsed: true }, { type: "workspace-restore" }, { type: "workspace-collapse" });
    expect(s).toEqual({ collapsed: true, autoCollapsed: false, userToggled: false });
    expect(collapseReducer(s, { type: "workspace-restore" }).collapsed).toBe(true);
  });
});

describe("sidebar entries and explorer context", () => {
  it.each([
    ["/", "/", true],
    ["/", "/todo", false],
    ["/todo", "/todo/stats", true],
    ["/random-review", "/random-review/history", true],
    ["/insight", "/", false],
  ])("entry %s on %s is active: %s", (entry, path, active) => {
    expect(isEntryActive(entry, path)).toBe(active);
  });

  it.each([
    ["/", "home"],
    ["/explore", "explore"],
    ["/archived", "archived"],
    ["/u/alice", "profile"],
    ["/todo", "home"],
  ])("%s is the %s context", (path, kind) => {
    expect(explorerKindFor(path)).toBe(kind);
  });
});

describe("what's-new notice", () => {
  it("stores silently on a first start, notices a different version, ignores the same", () => {
    expect(whatsNewDecision(null, "1.7.6")).toBe("silent");
    expect(whatsNewDecision("1.7.6", "1.7.6")).toBe("none");
    expect(whatsNewDecision("1.7.5", "1.7.6")).toBe("notify");
  });
});
