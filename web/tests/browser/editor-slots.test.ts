// The players and cards the composer puts into the editor's media slots: an audio player with its grip
// (dragging it moves the audio line; a sideways drag on the waveform seeks, an upright one moves the line),
// the unavailable text for a recording the memo does not have, and the file card.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/composer-page.html"));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 170_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});
beforeEach(async () => {
  await page.evaluate(() => {
    window.page.unmount();
    localStorage.clear();
  });
});

const AUDIO = "<!--audio:attachments/rec-->";
const DOC = ["intro", "", AUDIO, "", "middle", "", "end"].join("\n");
const editorText = () => page.evaluate(() => window.page.actions.current!.getContent());

async function open(content: string, attachments: Array<{ name: string; type: string; filename?: string }>): Promise<void> {
  const name = `memos/slots${Math.random().toString(36).slice(2, 8)}`;
  await page.evaluate(({ name, content, attachments }) => window.page.seed(name, content, attachments), { name, content, attachments });
  await page.evaluate((memoName) => window.page.mount({ memoName, autosaveOnly: true }), name);
  await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
}

async function openRecording(): Promise<Locator> {
  await page.evaluate(() => window.page.serveRecording("attachments/rec", 10));
  await open(DOC, [{ name: "attachments/rec", type: "audio/wav", filename: "rec.wav" }]);
  const player = page.locator(`.cm-audio-slot [data-audio-player="attachments/rec"]`);
  await player.waitFor();
  // The recording's length is known once its address has loaded.
  await page.waitForFunction(() => (document.querySelector<HTMLAudioElement>(".cm-audio-slot audio")?.duration ?? 0) > 9);
  return player;
}

type Point = { x: number; y: number };

/** Presses at the first point, moves through the others in steps (checking `during` on the way), releases. */
async function drag(path: Point[], during?: () => Promise<void>): Promise<void> {
  await page.mouse.move(path[0]!.x, path[0]!.y);
  await page.mouse.down();
  for (let k = 1; k < path.length; k++) {
    const [a, b] = [path[k - 1]!, path[k]!];
    for (let i = 1; i <= 8; i++) await page.mouse.move(a.x + ((b.x - a.x) * i) / 8, a.y + ((b.y - a.y) * i) / 8);
  }
  await during?.();
  await page.mouse.up();
}

const centre = async (l: Locator) => {
  const b = (await l.boundingBox())!;
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
};
/** A point right of the text of the editor line holding exactly `text`. */
const lineEnd = async (text: string) => {
  const b = (await page.locator(".cm-line", { hasText: new RegExp(`^${text}$`) }).boundingBox())!;
  return { x: b.x + b.width - 4, y: b.y + b.height / 2 };
};

describe("audio in the editor", () => {
  it("dragging the grip moves the audio line where it is dropped, showing a ghost and a drop caret on the way", async () => {
    await openRecording();
    const grip = page.locator(".cm-audio-slot .cm-audio-grip");
    expect(await grip.getAttribute("aria-label")).toBe("Move audio");
    await drag([await centre(grip), await lineEnd("end")], async () => {
      expect(await page.evaluate(() => document.body.dataset.audioMoving)).toBe("true");
      expect(await page.locator(".cm-audio-slot.moving").count()).toBe(1);
      expect(await page.locator("body > .cm-audio-ghost .cm-audio-grip").count()).toBe(0);
      expect(await page.locator("body > .cm-audio-ghost").count()).toBe(1);
      expect(await page.locator("body > .cm-audio-drop-caret").count()).toBe(1);
    });
    expect((await editorText()).split("\n")).toEqual(["intro", "", "", "middle", "", "end", AUDIO]);
    expect(await page.evaluate(() => document.body.dataset.audioMoving ?? null)).toBeNull();
    expect(await page.locator(".cm-audio-ghost, .cm-audio-drop-caret").count()).toBe(0);
  });

  it("a sideways drag on the waveform seeks and leaves the text; an upright one moves the line", async () => {
    const player = await openRecording();
    const wave = player.locator("[data-audio-wave]");
    const b = (await wave.boundingBox())!;
    const y = b.y + b.height / 2;
    await drag([{ x: b.x + b.width * 0.1, y }, { x: b.x + b.width * 0.5, y }]);
    const at = await player.locator("audio").evaluate((a: HTMLAudioElement) => a.currentTime);
    expect(at).toBeGreaterThan(4.5);
    expect(at).toBeLessThan(5.5);
    expect(await editorText()).toBe(DOC);

    // Straight up first: the gesture is read from the first movement.
    const start = { x: b.x + b.width * 0.3, y };
    await drag([start, { x: start.x, y: start.y - 24 }, await lineEnd("intro")]);
    expect((await editorText()).split("\n")).toEqual(["intro", AUDIO, "", "", "middle", "", "end"]);
  });

  it("a press on the waveform without moving seeks to the press point", async () => {
    const player = await openRecording();
    const b = (await player.locator("[data-audio-wave]").boundingBox())!;
    await page.mouse.click(b.x + b.width * 0.75, b.y + b.height / 2);
    const at = await player.locator("audio").evaluate((a: HTMLAudioElement) => a.currentTime);
    expect(at).toBeGreaterThan(7);
    expect(at).toBeLessThan(8);
    expect(await editorText()).toBe(DOC);
  });

  it("says a recording the memo does not hold is unavailable, and shows a file card for a file", async () => {
    await open(`${AUDIO}\n\n<!--file:attachments/doc-->`, [{ name: "attachments/doc", type: "application/zip", filename: "notes.zip" }]);
    await page.locator(".cm-audio-slot", { hasText: "Audio unavailable" }).waitFor();
    await page.locator(`.cm-file-slot .qv-file-card[data-file-name="attachments/doc"]`).waitFor();
    expect(await page.locator(".cm-file-slot").textContent()).toContain("notes.zip");
  });
});
