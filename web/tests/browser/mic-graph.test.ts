// The microphone's shared audio graph in Chromium: the level meter and the live-socket tap on one stream
// run on one audio context with the real worklet file, both measure the tone, and the context closes
// when both are gone.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/mic-graph.html"));
});
afterAll(async () => {
  await close();
  await stopHarness();
});

describe("shared microphone graph", () => {
  it("meters and taps a tone on one context, closed when both stop", async () => {
    // A click: the page's audio may start only after a gesture.
    await page.click("#start");
    await page.waitForFunction(() => window.ready === true && window.tapFrames.length >= 10 && window.levels.length >= 10, undefined, { timeout: 30_000 }).catch((e) => {
      throw new Error(`${e}; page errors: ${errors.join(" | ")}`);
    });
    const seen = await page.evaluate(() => {
      const samples: number[] = [];
      // Frames after the first few (the graph's start may be silent).
      for (const f of window.tapFrames.slice(3)) {
        const v = new DataView(f.buffer, f.byteOffset, f.byteLength);
        for (let i = 0; i < f.length; i += 2) samples.push(v.getInt16(i, true) / 32_768);
      }
      const rms = Math.sqrt(samples.reduce((s, x) => s + x * x, 0) / samples.length);
      return { contexts: window.built.length, rms, maxFrame: Math.max(...window.tapFrames.map((f) => f.length)), level: window.levels[window.levels.length - 1] };
    });
    expect(seen.contexts).toBe(1);
    expect(seen.maxFrame).toBeLessThanOrEqual(3_200);
    expect(seen.rms).toBeGreaterThan(0.03);
    expect(seen.rms).toBeLessThan(0.042);
    // min(1, 4 x RMS) of the analyser's bytes: about 0.14 for this tone.
    expect(seen.level).toBeGreaterThan(0.1);
    expect(seen.level).toBeLessThan(0.18);

    // The meter asks for an animation frame when a sample is due, not on every display refresh (three
    // times as many at 60 Hz for a 50 ms interval).
    const before = await page.evaluate(() => [window.frameAsks, window.levels.length]);
    await page.waitForTimeout(1_500);
    const after = await page.evaluate(() => [window.frameAsks, window.levels.length]);
    const samples = after[1]! - before[1]!;
    expect(samples).toBeGreaterThanOrEqual(3);
    expect(after[0]! - before[0]!).toBeLessThanOrEqual(2 * samples + 2);

    await page.evaluate(() => window.stopAll());
    await page.waitForFunction(() => window.built[0]!.state === "closed", undefined, { timeout: 5_000 });
    expect(errors).toEqual([]);
  });
});
