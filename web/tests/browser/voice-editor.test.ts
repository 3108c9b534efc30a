// A voice memo in the composer: time chips before the paragraphs that came from the recording (a click
// plays from the segment's start, the playing segment's chip is active, no chips when the text no longer
// matches), and the summary card in the editor's summary slot.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;
let errors: string[];

beforeAll(async () => {
  ({ page, close, errors } = await openPage("tests/browser/composer-page.html"));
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

const SENTENCES = [
  { text: "We met the supplier today.", start: 0, end: 3 },
  { text: "Prices go up in March.", start: 3.2, end: 6 },
  { text: "Next we compare two other offers.", start: 11, end: 15 },
  { text: "Anna writes to both of them.", start: 15.5, end: 18 },
  { text: "Finally the budget needs a review.", start: 24, end: 28 },
];
const PARAGRAPHS = [
  "We met the supplier today. Prices go up in March.",
  "Next we compare two other offers. Anna writes to both of them.",
  "Finally the budget needs a review.",
];
const REC = "attachments/rec";

async function open(content: string, marks: number[] = []): Promise<void> {
  const name = `memos/voice${Math.random().toString(36).slice(2, 8)}`;
  await page.evaluate(
    ({ name, content, rec, timeline, marks }) => {
      window.page.serveRecording(rec, 30);
      window.page.seed(name, content, [{ name: rec, type: "audio/wav", filename: "rec.wav", voiceTimeline: timeline, voiceMarks: marks }]);
    },
    { name, content, rec: REC, timeline: JSON.stringify({ sentences: SENTENCES }), marks },
  );
  await page.evaluate((memoName) => window.page.mount({ memoName, autosaveOnly: true }), name);
  await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
}

const chips = () =>
  page.$$eval("[data-testid=voice-anchor]", (els) =>
    els.map((el) => ({
      text: el.textContent,
      marked: el.classList.contains("is-marked"),
      time: (el.closest(".cm-voice-anchor") as HTMLElement).dataset.voiceTime,
      // the line the chip stands before
      before: (el.closest(".cm-voice-anchor") as HTMLElement).nextElementSibling?.textContent ?? "",
    })),
  );

describe("voice anchors in the editor", () => {
  it("puts a chip before each matched paragraph; a click plays from the segment's start and marks it active", async () => {
    const text = `Supplier call\n\n${PARAGRAPHS.join("\n\n#work\n\n")}\n\n<!--audio:${REC}-->`;
    await open(text, [17]);
    await page.waitForSelector("[data-testid=voice-anchor]");
    expect(await chips()).toEqual([
      { text: "0:00", marked: false, time: "0", before: PARAGRAPHS[0], },
      { text: "0:17", marked: true, time: "11", before: PARAGRAPHS[1] },
      { text: "0:24", marked: false, time: "24", before: PARAGRAPHS[2] },
    ]);
    await page.waitForFunction(() => (document.querySelector<HTMLAudioElement>(".cm-audio-slot audio")?.duration ?? 0) > 29);
    await page.locator("[data-testid=voice-anchor]").nth(1).click();
    await page.waitForFunction(() => {
      const a = document.querySelector<HTMLAudioElement>(".cm-audio-slot audio")!;
      return !a.paused && a.currentTime >= 11;
    });
    const started = await page.$eval(".cm-audio-slot audio", (a) => (a as HTMLAudioElement).currentTime);
    expect(started).toBeGreaterThanOrEqual(11);
    expect(started).toBeLessThan(13);
    await page.waitForSelector(".cm-voice-anchor[data-voice-time='11'][data-active]");
    expect(await page.locator(".cm-voice-anchor[data-active]").count()).toBe(1);
    // the chip is not text: the memo is unchanged
    expect(await page.evaluate(() => window.page.actions.current!.getContent())).toBe(text);
    await page.screenshot({ path: "/tmp/vv-editor-anchors.png" });
    await page.$eval(".cm-audio-slot audio", (a) => (a as HTMLAudioElement).pause());
    await page.waitForSelector(".cm-voice-anchor[data-active]", { state: "detached" });
  });

  it("keeps chips while the text matches and drops them all once fewer than half the segments match", async () => {
    await open(`${PARAGRAPHS.join("\n\n")}\n\nMy own line.`);
    await page.waitForSelector("[data-testid=voice-anchor]");
    expect((await chips()).map((c) => c.time)).toEqual(["0", "11", "24"]);
    await page.evaluate(() => window.page.actions.current!.setContent("Rewritten start.\n\nAnother line.\n\nFinally the budget needs a review.\n\nMore."));
    await page.waitForSelector("[data-testid=voice-anchor]", { state: "detached" });
    // typing into a matched paragraph keeps its chip
    await page.evaluate((p) => window.page.actions.current!.setContent(p.join("\n\n") + "\n\nextra"), PARAGRAPHS);
    await expect.poll(async () => (await chips()).length).toBe(3);
  });
});

describe("summary card in the editor", () => {
  const block = [
    "> **Summary · AI**",
    "> <!--voice-summary:v1-->",
    "> <!--voice-summary:gist-->",
    "> **Gist**",
    "> The supplier raises prices",
    "> <!--voice-summary:points-->",
    "> **Points**",
    "> - Price: up 8% in March",
    "> - Offers：two more to compare",
  ].join("\n");

  it("renders the short form with the colon labels in bold, and gives a slot with bad JSON no card", async () => {
    await open(`${block}\n\n${PARAGRAPHS.join("\n\n")}`);
    const card = page.locator(".cm-voice-summary-slot [data-testid=voice-summary-card]");
    await card.waitFor();
    expect(await card.locator(".voice-summary-gist").textContent()).toBe("The supplier raises prices");
    expect(await card.locator(".voice-summary-content").getAttribute("data-form")).toBe("short");
    expect(await card.locator(".voice-summary-section-title").count()).toBe(0);
    expect(await card.locator("li").allTextContents()).toEqual(["1. Price: up 8% in March", "2. Offers：two more to compare"]);
    expect(await card.locator("li strong").allTextContents()).toEqual(["Price:", "Offers："]);
    await page.screenshot({ path: "/tmp/vv-editor-summary.png" });

    // A second slot whose data does not parse stays empty.
    await page.evaluate(() => {
      const slot = document.createElement("div");
      slot.className = "cm-voice-summary-slot";
      slot.dataset.voiceSummarySlot = "broken";
      slot.dataset.voiceSummary = "{not json";
      document.querySelector("[data-testid=memo-composer]")!.appendChild(slot);
    });
    await page.waitForTimeout(100);
    expect(await page.locator(".cm-voice-summary-slot[data-voice-summary-slot=broken]").innerHTML()).toBe("");
    expect(await page.locator("[data-testid=voice-summary-card]").count()).toBe(1);
    expect(errors).toEqual([]);
  });
});
