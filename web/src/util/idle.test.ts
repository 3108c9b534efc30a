import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Node has no requestIdleCallback and no document: a document that only takes the scroll listener stands
// in, so the fallback of engines without idle callbacks (the shell's WebKit) is what runs.
let onScroll: (() => void) | undefined;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  vi.resetModules();
  onScroll = undefined;
  vi.stubGlobal("document", { addEventListener: (type: string, fn: () => void) => type === "scroll" && (onScroll = fn) });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** Schedules with a 300 ms bound, scrolls at the given times (ms), and answers when the work ran. */
async function ranAt(scrolls: number[], cancelAt?: number): Promise<number | null> {
  const { whenIdle } = await import("./idle");
  const t0 = performance.now();
  let at: number | null = null;
  const cancel = whenIdle(() => (at = performance.now() - t0), 300);
  for (let t = 0; t <= 1000; t += 5) {
    if (scrolls.includes(t)) onScroll!();
    if (t === cancelAt) cancel();
    vi.advanceTimersByTime(5);
  }
  return at;
}

describe("whenIdle without idle callbacks", () => {
  it.each([
    ["nothing scrolls: soon after", [], undefined, [16, 20]],
    ["a scroll that stops at 100 ms: once it has been quiet for 100 ms", [0, 50, 100], undefined, [200, 205]],
    ["a scroll that goes on: at the time bound", Array.from({ length: 200 }, (_, i) => i * 5), undefined, [300, 305]],
  ] as const)("%s", async (_what, scrolls, cancelAt, [lo, hi]) => {
    const at = await ranAt([...scrolls], cancelAt);
    expect(at).not.toBeNull();
    expect(at!).toBeGreaterThanOrEqual(lo);
    expect(at!).toBeLessThanOrEqual(hi);
  });

  it("never runs once cancelled", async () => {
    expect(await ranAt([0, 50], 60)).toBeNull();
  });
});

describe("whenIdle with idle callbacks", () => {
  it("hands the work and the bound to the browser", async () => {
    const ric = vi.fn((_cb: () => void, _o: { timeout: number }) => 7);
    const cic = vi.fn();
    vi.stubGlobal("window", { requestIdleCallback: ric, cancelIdleCallback: cic });
    const { whenIdle } = await import("./idle");
    const run = () => {};
    whenIdle(run, 300)();
    expect(ric).toHaveBeenCalledWith(run, { timeout: 300 });
    expect(cic).toHaveBeenCalledWith(7);
  });
});
