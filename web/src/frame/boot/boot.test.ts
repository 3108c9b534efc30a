import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { checkWebview } from "./webviewGate";
import { formatConsoleLine } from "./consoleRing";
import { validateViewSettings, viewModeOf, withViewMode, resetView, DEFAULT_VIEW_SETTINGS } from "../viewSettings";

describe("web-view gate", () => {
  const modern = { hasLayerBlockRule: true, hasObjectHasOwn: true };
  it.each([
    ["Mozilla/5.0 (Linux; Android 10) Chrome/98.0.4758.101 Mobile", modern, true, 98],
    ["Mozilla/5.0 (Linux; Android 10) Chrome/99.0.4844.51 Mobile", modern, false, 99],
    ["Mozilla/5.0 Chromium/120.0", modern, false, 120],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 Safari/605.1.15", modern, false, null],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", { hasLayerBlockRule: false, hasObjectHasOwn: true }, true, null],
    ["Mozilla/5.0 Chrome/120", { hasLayerBlockRule: true, hasObjectHasOwn: false }, true, 120],
  ])("%s", (userAgent, features, blocked, version) => {
    expect(checkWebview({ userAgent, ...features })).toEqual({ blocked, version });
  });
});

describe("console capture ring", () => {
  it("formats time, level and arguments, JSON for values and the string form when JSON fails", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const at = new Date("2024-05-01T08:00:00.000Z");
    expect(formatConsoleLine("warn", ["sync", { n: 1 }, 2, null, cyclic], at)).toBe(
      '[2024-05-01T08:00:00.000Z] [warn] sync {"n":1} 2 null [object Object]',
    );
  });

  it("keeps the last 500 lines and still calls the console", async () => {
    vi.resetModules();
    const ring = await import("./consoleRing");
    const calls: unknown[][] = [];
    const target = { log: (...a: unknown[]) => calls.push(a), info() {}, warn() {}, error() {} } as unknown as Console;
    ring.installConsoleRing(target);
    for (let i = 0; i < 510; i++) target.log(`line ${i}`);
    const lines = ring.readConsoleRing().split("\n");
    expect(lines).toHaveLength(500);
    expect(lines[0]).toMatch(/\[log\] line 10$/);
    expect(lines[499]).toMatch(/\[log\] line 509$/);
    expect(calls).toHaveLength(510);
    ring.clearConsoleRing();
    expect(ring.readConsoleRing()).toBe("");
  });
});

describe("view settings", () => {
  it("replaces each invalid field by its default and keeps the valid ones", () => {
    expect(validateViewSettings({ layout: "GRID", density: "compact", orderByTimeAsc: "yes", dateGrouping: true })).toEqual({
      ...DEFAULT_VIEW_SETTINGS,
      density: "compact",
      dateGrouping: true,
    });
    expect(validateViewSettings(null)).toEqual(DEFAULT_VIEW_SETTINGS);
  });

  it("derives and sets the view mode; reset keeps density and motion", () => {
    const s = { ...DEFAULT_VIEW_SETTINGS, density: "compact" as const, motionIntensity: "gentle" as const };
    expect(viewModeOf(withViewMode(s, "masonry"))).toBe("masonry");
    expect(viewModeOf(withViewMode(s, "timeline"))).toBe("timeline");
    expect(viewModeOf(withViewMode(withViewMode(s, "masonry"), "list"))).toBe("list");
    const reset = resetView({ ...withViewMode(s, "masonry"), orderByTimeAsc: true, sortField: "updateTime" });
    expect(reset).toEqual({ ...DEFAULT_VIEW_SETTINGS, density: "compact", motionIntensity: "gentle" });
  });
});

describe("exit flush", () => {
  let handlers: Map<string, (e: Event) => void>;
  let invoke: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.resetModules();
    handlers = new Map();
    invoke = vi.fn(async () => null);
    vi.stubGlobal("window", {
      __QV_BRIDGE__: { invoke },
      addEventListener: (name: string, h: (e: Event) => void) => handlers.set(name, h),
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const fire = () =>
    handlers.get("qv-native-event")!({ detail: { event: "app-exit-flush", payload: null } } as unknown as Event);

  it("calls finish_app_quit 800 ms after the event when the flush never settles", async () => {
    const { neighbours } = await import("../neighbours");
    neighbours.editor.flushAll = () => new Promise(() => {});
    const { installExitFlush } = await import("./exitFlush");
    expect(installExitFlush("")).toBe(true);
    expect(installExitFlush("")).toBe(false);
    fire();
    await vi.advanceTimersByTimeAsync(799);
    expect(invoke).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(invoke).toHaveBeenCalledWith("finish_app_quit", {});
  });

  it("calls it at once after a quick flush, and also after a failing one", async () => {
    const { neighbours } = await import("../neighbours");
    const { installExitFlush } = await import("./exitFlush");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let flushed = 0;
    neighbours.editor.flushAll = async () => {
      flushed++;
      if (flushed === 2) throw new Error("disk full");
    };
    installExitFlush("#/note-window/abc");
    fire();
    await vi.advanceTimersByTimeAsync(0);
    expect(invoke).toHaveBeenCalledTimes(1);
    fire();
    await vi.advanceTimersByTimeAsync(0);
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(flushed).toBe(2);
    error.mockRestore();
  });

  it("is not installed in the quick-memo window", async () => {
    const { installExitFlush } = await import("./exitFlush");
    expect(installExitFlush("#/quick-memo")).toBe(false);
  });
});

describe("desktop reveal", () => {
  let invoke: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.resetModules();
    invoke = vi.fn(async () => null);
    // A hidden view: animation frames never come.
    vi.stubGlobal("window", { __QV_BRIDGE__: { invoke, label: "main" }, addEventListener() {} });
    vi.stubGlobal("requestAnimationFrame", () => 0);
    vi.stubGlobal("document", { documentElement: {} });
    vi.stubGlobal("getComputedStyle", () => ({ backgroundColor: "rgb(20, 20, 20)" }));
    vi.stubGlobal("localStorage", { getItem: () => "paper" });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const reveals = () => invoke.mock.calls.filter(([c]) => c === "reveal_main_window");

  it("asks once, as soon as the first render has committed, with the page background", async () => {
    const { scheduleDesktopReveal, revealAfterFirstRender } = await import("./reveal");
    scheduleDesktopReveal();
    await vi.advanceTimersByTimeAsync(50);
    expect(reveals()).toHaveLength(0);
    revealAfterFirstRender();
    await vi.advanceTimersByTimeAsync(0);
    expect(reveals()).toEqual([["reveal_main_window", { background: "rgb(20, 20, 20)" }]]);
    await vi.advanceTimersByTimeAsync(500);
    revealAfterFirstRender();
    expect(reveals()).toHaveLength(1);
  });

  it("falls back to the 300 ms timer when the first render is late", async () => {
    const { scheduleDesktopReveal, revealAfterFirstRender } = await import("./reveal");
    scheduleDesktopReveal();
    await vi.advanceTimersByTimeAsync(299);
    expect(reveals()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(reveals()).toHaveLength(1);
    revealAfterFirstRender();
    await vi.advanceTimersByTimeAsync(0);
    expect(reveals()).toHaveLength(1);
  });
});
