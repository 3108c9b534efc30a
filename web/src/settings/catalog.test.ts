import { describe, expect, it } from "vitest";
import { ADMIN_SECTIONS, PANEL_OPEN_EVENTS, resolvePageTarget, sectionsFor } from "./catalog";

describe("settings catalog", () => {
  it("lists the panel's and the page's sections in order, administrators' ones for administrators only", () => {
    const panel = sectionsFor("panel", "USER");
    expect(panel.user).toEqual([
      "preference", "theme", "templates", "reading-sync", "daily-review", "data-export", "my-account", "statistics", "keyboard-shortcuts", "developer", "about",
    ]);
    expect(panel.admin).toEqual([]);
    const page = sectionsFor("page", "ADMIN");
    expect(page.user).toContain("web-clip");
    expect(page.user).toContain("inbox");
    expect(page.user).not.toContain("keyboard-shortcuts");
    expect(page.admin).toEqual([...ADMIN_SECTIONS]);
    expect(page.admin[0]).toBe("member");
    expect(sectionsFor("panel", undefined).admin).toEqual([]);
  });

  it.each([
    ["open-setting-panel", "preference", undefined],
    ["open-setting-panel-insight-delivery", "preference", undefined],
    ["open-setting-panel-daily-review", "daily-review", undefined],
    ["open-setting-panel-about", "about", "about-contact"],
    ["open-setting-panel-data-export", "data-export", undefined],
    ["open-setting-panel-import", "data-export", undefined],
    ["open-setting-panel-keyboard-shortcuts", "keyboard-shortcuts", undefined],
    ["open-setting-panel-app-lock", "my-account", "app-lock"],
  ])("%s opens %s at %s", (event, section, anchor) => {
    const entry = PANEL_OPEN_EVENTS.find((e) => e.event === event);
    expect(entry).toBeDefined();
    expect(entry!.section).toBe(section);
    expect(entry!.anchor).toBe(anchor);
  });

  it.each([
    ["navigation", null, "USER", { section: "preference", anchor: "navigation" }],
    ["member", null, "USER", { section: "my-account" }],
    ["member", null, "ADMIN", { section: "member" }],
    [null, null, "USER", { section: "my-account" }],
    ["nonsense", "app-lock", "USER", { section: "my-account", anchor: "app-lock" }],
    ["keyboard-shortcuts", null, "USER", { section: "my-account" }],
    ["web-clip", null, "USER", { section: "web-clip" }],
    ["preference", "navigation", "USER", { section: "preference", anchor: "navigation" }],
    ["daily-review", null, undefined, { section: "daily-review" }],
  ] as const)("the page with section %s and anchor %s for a %s shows %j", (section, anchor, role, want) => {
    expect(resolvePageTarget(section, anchor, role)).toEqual(want);
  });
});
