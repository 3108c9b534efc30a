import { describe, expect, it, vi } from "vitest";
import { isNoteWindowHash, memoIdFromName } from "./constants";
import { ActivityHeartbeat, activityKey, moduleForEvent, moduleForRoute } from "./heartbeat";
import { FIXED_NAV_ORDER, effectiveNavigation, moveNavigation, normalizeNavigation, visibleDestinations } from "./navigation";

describe("navigation order and hidden list", () => {
  it("normalises the stored order: memos first, known ids once, the rest in default order", () => {
    const { order } = normalizeNavigation([" Walk", "memos", "walk", "nope", 7], []);
    expect(order).toEqual(["memos", "walk", "todo", "review", "weread", "insight", "attachments"]);
  });

  it("never hides the fixed entry and drops repeats and unknown ids", () => {
    expect(normalizeNavigation([], ["memos", "todo", "TODO ", "x"]).hidden).toEqual(["todo"]);
    expect(normalizeNavigation("garbage", null)).toEqual({
      order: ["memos", "todo", "review", "walk", "weread", "insight", "attachments"],
      hidden: [],
    });
  });

  it.each([
    ["memos", "todo"],
    ["todo", "memos"],
    ["todo", "todo"],
    ["todo", "unknown"],
  ])("moving %s onto %s changes nothing", (from, to) => {
    expect(moveNavigation(normalizeNavigation([], []).order, from, to)).toBeNull();
  });

  it("moves an entry to the index its target had before the removal", () => {
    const order = normalizeNavigation([], []).order;
    expect(moveNavigation(order, "insight", "todo")).toEqual(["memos", "insight", "todo", "review", "walk", "weread", "attachments"]);
    expect(moveNavigation(order, "todo", "weread")).toEqual(["memos", "review", "walk", "weread", "todo", "insight", "attachments"]);
  });

  it("applies the user's choice on phone layouts only; attachments are desktop-only", () => {
    const pref = normalizeNavigation(["insight"], ["todo"]);
    expect(effectiveNavigation(pref, false)).toEqual({ order: FIXED_NAV_ORDER, hidden: [] });
    expect(visibleDestinations(effectiveNavigation(pref, true), "mobile").map((e) => e.id)).toEqual([
      "memos",
      "insight",
      "review",
      "walk",
      "weread",
    ]);
  });
});

describe("route helpers", () => {
  it.each([
    ["#/note-window/abc", true],
    ["#/note-window/abc/x", false],
    ["#/note-window/abc?x=1", false],
    ["#/note-window/", false],
    ["#/quick-memo", false],
  ])("%s is a note window: %s", (hash, expected) => {
    expect(isNoteWindowHash(hash)).toBe(expected);
  });

  it("takes the id out of a memo name", () => {
    expect(memoIdFromName("memos/abc")).toBe("abc");
  });
});

describe("activity heartbeat", () => {
  it.each([
    ["/", "home"],
    ["/random-review", "review"],
    ["/random-review/history", "review"],
    ["/memos/abc", "detail"],
    ["/m/abc", "detail"],
    ["/todo/stats", "todo"],
    ["/random-walk", "other"],
    ["/weread/book/1", "other"],
    ["/setting?section=x", "setting"],
    ["/constructor", "other"],
  ])("%s belongs to %s", (route, module) => {
    expect(moduleForRoute(route)).toBe(module);
  });

  it("lets the nearest marked ancestor name the module", () => {
    const el = (attr: string | null, parent: unknown = null) =>
      Object.assign(Object.create(FakeElement.prototype), {
        getAttribute: () => attr,
        parentElement: parent,
      });
    class FakeElement {}
    vi.stubGlobal("Element", FakeElement);
    const composer = el("editor");
    const inner = el(null, composer);
    expect(moduleForEvent(inner, "/todo")).toBe("editor");
    expect(moduleForEvent(el(null), "/todo")).toBe("todo");
    vi.unstubAllGlobals();
  });

  it("keys by the UTC+8 date", () => {
    expect(activityKey(Date.UTC(2024, 0, 1, 15, 59), "home")).toBe("2024-01-01|home");
    expect(activityKey(Date.UTC(2024, 0, 1, 16, 0), "home")).toBe("2024-01-02|home");
  });

  it("posts once a minute at most, and not again that day after a success", async () => {
    let now = Date.UTC(2024, 0, 1, 10, 0);
    let ok = false;
    const post = vi.fn(async () => ({ ok }));
    const hb = new ActivityHeartbeat(post, () => now);
    expect(hb.record("editor")).toBe(true);
    now += 30_000;
    expect(hb.record("editor")).toBe(false);
    await Promise.resolve();
    now += 31_000;
    ok = true;
    expect(hb.record("editor")).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    now += 120_000;
    expect(hb.record("editor")).toBe(false);
    expect(hb.record("home")).toBe(true);
    now = Date.UTC(2024, 0, 1, 16, 1);
    expect(hb.record("editor")).toBe(true);
    expect(post).toHaveBeenCalledTimes(4);
  });

  it("retries after a network error once the minute has passed", async () => {
    let now = 1_000_000;
    const post = vi.fn(async () => {
      throw new Error("offline");
    });
    const hb = new ActivityHeartbeat(post, () => now);
    hb.record("home");
    await new Promise((r) => setTimeout(r, 0));
    now += 59_000;
    expect(hb.record("home")).toBe(false);
    now += 2_000;
    expect(hb.record("home")).toBe(true);
  });
});
