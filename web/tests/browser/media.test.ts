// The audio player in Chromium: the page's own decoder feeds the waveform, the dock's ruler, skip-silence
// over real playback, seeking by name and the one-player-at-a-time rule.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

vi.setConfig({ testTimeout: 120_000, hookTimeout: 180_000 });

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/media.html"));
  await page.waitForFunction(() => window.ready === true, undefined, { timeout: 170_000 });
});
afterAll(async () => {
  await close();
  await stopHarness();
});

const player = (name: string) => page.locator(`[data-audio-player="${name}"]`);
const currentTime = (name: string) => player(name).locator("audio").evaluate((a: HTMLAudioElement) => a.currentTime);
/** Waits until the waveform is drawn from decoded peaks (placeholder bars are all 35 % high). */
const decoded = (name: string) =>
  page.waitForFunction((n) => {
    const bars = [...document.querySelectorAll<HTMLElement>(`[data-audio-player="${n}"] .qv-wave-bar`)];
    return bars.length > 0 && bars.some((b) => b.style.height !== "35%");
  }, name);

describe("audio player", () => {
  it("rules the dock every 20 s for a 95 s recording and every 10 s for a 90 s one", async () => {
    const [long, short] = await page.evaluate(() => [window.makeWav([[95, 0.5]]), window.makeWav([[90, 0.5]])]);
    await page.evaluate(([a, b]) => window.mountPlayers([{ name: "attachments/long", src: a!, layout: "dock" }, { name: "attachments/short", src: b!, layout: "dock" }]), [long, short]);
    const ticks = (name: string) => player(name).locator(".qv-audio-tick").evaluateAll((els) => els.map((e) => Number(e.getAttribute("data-at"))));
    await expect.poll(() => ticks("attachments/long")).toEqual([0, 20, 40, 60, 80]);
    await expect.poll(() => ticks("attachments/short")).toEqual([0, 10, 20, 30, 40, 50, 60, 70, 80, 90]);
    expect(await player("attachments/long").locator(".qv-audio-tick").nth(4).textContent()).toBe("00:01:20");
    expect(await player("attachments/long").locator(".qv-audio-dock-total").textContent()).toBe("01:35.00");
  });

  it("with skip-silence on, jumps a one-second silence and plays a half-second one", async () => {
    // loud 2 s | silent 1 s | loud 2 s | silent 0.5 s | loud 2 s
    const src = await page.evaluate(() => window.makeWav([[2, 0.8], [1, 0], [2, 0.8], [0.5, 0], [2, 0.8]]));
    await page.evaluate((s) => window.mountPlayers([{ name: "attachments/gaps", src: s, layout: "dock" }]), src);
    await decoded("attachments/gaps");
    // seeking into the long silence lands at its end; into the short one stays
    expect(await page.evaluate(() => window.seekByName("attachments/gaps", 2.4))).toBe(true);
    expect(await currentTime("attachments/gaps")).toBeCloseTo(2.4, 1); // off: plays the silence
    await player("attachments/gaps").getByRole("switch").click();
    await page.evaluate(() => window.seekByName("attachments/gaps", 2.4));
    expect(await currentTime("attachments/gaps")).toBeCloseTo(3, 1);
    await page.evaluate(() => window.seekByName("attachments/gaps", 5.2));
    expect(await currentTime("attachments/gaps")).toBeCloseTo(5.2, 1);

    // playing through: the one-second silence is never played for long
    await page.evaluate(() => window.seekByName("attachments/gaps", 1.7));
    await player("attachments/gaps").locator(".qv-audio-play").click();
    const seen: number[] = [];
    for (let i = 0; i < 30 && (seen.at(-1) ?? 0) < 3.3; i++) {
      seen.push(await currentTime("attachments/gaps"));
      await page.waitForTimeout(50);
    }
    await player("attachments/gaps").locator(".qv-audio-play").click();
    expect(seen.at(-1)).toBeGreaterThan(3);
    // time updates come every quarter second at most: inside the gap only until the next one
    expect(seen.filter((t) => t > 2.3 && t < 2.95)).toEqual([]);
  });

  it("draws bars for its width, seeks where the waveform is pressed, and plays one player at a time", async () => {
    const src = await page.evaluate(() => window.makeWav([[4, 0.2], [4, 0.9]]));
    await page.evaluate(
      (s) =>
        window.mountPlayers([
          { name: "attachments/one", src: s, layout: "bar", width: 400 },
          { name: "attachments/two", src: s, layout: "bar", width: 400 },
        ]),
      src,
    );
    await decoded("attachments/one");
    const wave = player("attachments/one").locator("[data-audio-wave]");
    const box = (await wave.boundingBox())!;
    const bars = Number(await wave.getAttribute("data-bars"));
    expect(bars).toBe(Math.min(96, Math.max(12, Math.floor((box.width + 2) / 5))));
    // the loud second half draws taller bars than the quiet first
    const heights = await wave.locator(".qv-wave-bar").evaluateAll((els) => els.map((e) => parseFloat((e as HTMLElement).style.height)));
    expect(Math.min(...heights.slice(-5))).toBeGreaterThan(Math.max(...heights.slice(0, 5)) * 2);
    await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
    expect(await currentTime("attachments/one")).toBeCloseTo(6, 0);
    expect(await player("attachments/one").locator(".qv-audio-time").textContent()).toBe("0:06 / 0:08");

    await player("attachments/one").locator(".qv-audio-play").click();
    await expect.poll(() => player("attachments/one").getAttribute("data-playing")).toBe("true");
    await player("attachments/two").locator(".qv-audio-play").click();
    await expect.poll(() => player("attachments/two").getAttribute("data-playing")).toBe("true");
    expect(await player("attachments/one").getAttribute("data-playing")).toBe("false");
    await player("attachments/two").locator(".qv-audio-play").click();
    expect(errors).toEqual([]);
  });
});
