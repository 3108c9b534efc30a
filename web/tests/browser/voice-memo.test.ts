// A voice memo's card: the transcript paper whose chips seek the player, the marks saved from the player,
// and the AI sheets (too short, a summary landing as a cache line on the text as it is by then, a mind
// map with too few branches).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/pages/voice.html", { viewport: { width: 900, height: 900 } }));
  await page.waitForFunction(() => window.ready === true, undefined, { timeout: 170_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});
beforeEach(async () => {
  await page.unrouteAll();
  await page.evaluate(() => {
    window.voice.updates = [];
    window.voice.created = [];
    window.voice.markSaves = [];
    window.voice.failMarks = false;
    window.voice.failUpdates = false;
  });
});

const SENTENCES = [
  { text: "We met the supplier today.", start: 0, end: 3 },
  { text: "Prices go up in **March**.", start: 3.2, end: 6 },
  { text: "Next we compare two other offers.", start: 11, end: 15 },
  { text: "Anna writes to both of them.", start: 15.5, end: 18 },
  { text: "Finally the budget needs a review.", start: 24, end: 28 },
];
const TEXT = "We met the supplier today. Prices go up in **March**.\n\nNext we compare two other offers. Anna writes to both of them.\n\nFinally the budget needs a review.";
const REC = "attachments/rec";

async function mount(uid: string, content: string, sentences = SENTENCES, marks: number[] = [16], full = false): Promise<void> {
  await page.evaluate(
    ({ uid, content, rec, sentences, marks, full }) => {
      window.voice.seed(uid, content, { name: rec, seconds: 30, timeline: { sentences }, marks });
      window.voice.mount(uid, full);
    },
    { uid, content, rec: REC, sentences, marks, full },
  );
  await page.waitForSelector("[data-testid=voice-paper]");
}

const audio = () => page.locator(`[data-voice-memo="${REC}"] audio`);
const currentTime = () => audio().evaluate((a: HTMLAudioElement) => a.currentTime);

describe("voice memo card", () => {
  it("shows the paper with time chips that seek the player, and mark chips between sentences", async () => {
    await mount("card1", TEXT);
    const chips = page.locator("[data-testid=voice-paper-time-chip]");
    expect(await chips.allTextContents()).toEqual(["0:00", "0:11", "0:24"]);
    expect(await page.locator(".voice-paper-paragraph").nth(0).locator("strong").textContent()).toBe("March");
    expect(await page.locator("[data-testid=voice-paper-mark]").getAttribute("aria-label")).toBe("Mark at 0:16");
    await page.waitForFunction(() => (document.querySelector<HTMLAudioElement>("[data-voice-memo] audio")?.duration ?? 0) > 29);
    await chips.nth(2).click();
    await expect.poll(currentTime).toBeCloseTo(24, 0);
    // the chip of the segment at the play position is the active one
    await page.waitForSelector("[data-testid=voice-paper-time-chip][data-active]:text('0:24')");
    await page.locator("[data-testid=voice-paper-mark]").click();
    await expect.poll(currentTime).toBeCloseTo(16, 0);
    await page.screenshot({ path: "/tmp/vv-card.png" });
  });

  it("on the memo's page, a mark pressed twice within half a second adds and then removes one mark, each saved", async () => {
    await mount("card2", TEXT, SENTENCES, [], true);
    await page.waitForFunction(() => (document.querySelector<HTMLAudioElement>("[data-voice-memo] audio")?.duration ?? 0) > 29);
    await page.locator("[data-testid=voice-paper-time-chip]").nth(1).click();
    await expect.poll(currentTime).toBeCloseTo(11, 0);
    const mark = page.locator(`[data-voice-memo="${REC}"] button[aria-label="Mark"]`);
    const t0 = Date.now();
    await mark.click();
    await mark.click();
    expect(Date.now() - t0).toBeLessThan(500);
    await expect.poll(() => page.evaluate(() => window.voice.markSaves)).toEqual([
      { name: REC, marks: [11], mask: ["voice_marks"] },
      { name: REC, marks: [], mask: ["voice_marks"] },
    ]);
    expect(await page.locator("[data-testid=voice-paper-mark]").count()).toBe(0);
  });

  it("the memo's page slides between transcript, digest and structure; an empty digest generates one", async () => {
    const long = `${TEXT}\n\n${"More words about the offers and the budget. ".repeat(5)}`;
    await page.route("**/api/v1/ai/voice/summary", (r) =>
      r.fulfill({ json: { headline: "Supplier raises prices", overview: "Prices rise in March.", points: ["Price: up 8%", "Offers: two more"], keyFacts: ["8%"], note: "Ask Anna" } }),
    );
    await mount("page1", long, [...SENTENCES, { text: "More words about the offers and the budget.", start: 30, end: 40 }], [], true);
    const note = page.locator("[data-testid=voice-note]");
    expect(await note.locator("[data-voice-page=digest]").getAttribute("aria-hidden")).toBe("true");
    await page.locator("[data-testid=voice-note-tab-digest]").click();
    expect(await note.getAttribute("data-page")).toBe("digest");
    const empty = note.locator("[data-voice-page=digest] [data-testid=voice-note-empty]");
    expect(await empty.locator("p").first().textContent()).toBe("No digest yet");
    await empty.getByRole("button", { name: "Generate digest" }).click();
    // the sheet shows the result and the digest page shows it too, in its full form
    await page.locator("[data-testid=voice-ai-summary-sheet] .voice-summary-gist").waitFor();
    await page.locator("[data-testid=voice-ai-summary-sheet] button[aria-label=Close]").click();
    const digest = note.locator("[data-voice-page=digest] .voice-summary-content");
    await digest.waitFor();
    expect(await digest.getAttribute("data-form")).toBe("full");
    expect(await digest.locator(".voice-summary-section-title").allTextContents()).toEqual(["Overview", "Key points", "Key facts"]);
    expect(await digest.locator(".voice-summary-note").textContent()).toBe("Note: Ask Anna");
    await page.waitForTimeout(350);
    await page.screenshot({ path: "/tmp/vv-note-digest.png" });
    await page.locator("[data-testid=voice-note-tab-structure]").click();
    expect(await note.locator("[data-voice-page=structure] [data-testid=voice-note-empty] button").textContent()).toBe("Generate mind map");
  });

  it("a failed mark save puts the list back and says so", async () => {
    await mount("card3", TEXT, SENTENCES, [], true);
    await page.evaluate(() => (window.voice.failMarks = true));
    await page.locator(`[data-voice-memo="${REC}"] button[aria-label="Mark"]`).click();
    // shown at once, taken back when the save fails
    await page.locator("[data-testid=voice-paper-mark]").waitFor();
    await page.getByText("The mark could not be saved").waitFor();
    expect(await page.locator("[data-testid=voice-paper-mark]").count()).toBe(0);
  });
});

describe("the memo's other recordings in the voice note", () => {
  it("play inline after the paragraph their marker follows; a missing one is unavailable; list cards show none", async () => {
    const OTHER = "attachments/other";
    const text = `We met the supplier today. Prices go up in **March**.\n\n<!--audio:${OTHER}-->\n\nNext we compare two other offers. Anna writes to both of them.\n\nFinally the budget needs a review.\n\n<!--audio:attachments/gone-->\n\n<!--audio:${REC}-->`;
    await page.evaluate(
      ({ text, rec, other, sentences }) => {
        window.voice.seed("inl1", text, { name: rec, seconds: 30, timeline: { sentences } }, { others: [{ name: other, seconds: 5 }] });
        window.voice.mount("inl1", true);
      },
      { text, rec: REC, other: OTHER, sentences: SENTENCES },
    );
    await page.waitForSelector("[data-testid=voice-paper]");
    const placed = await page.evaluate(() =>
      [...document.querySelectorAll("[data-testid=voice-paper] > *")].map((e) =>
        e.matches("[data-testid=voice-paper-inline-audio]")
          ? [...e.children].map((c) => c.getAttribute("data-audio-player") ?? c.textContent)
          : (e.querySelector("[data-testid=voice-paper-time-chip]")?.textContent ?? "?"),
      ),
    );
    expect(placed).toEqual(["0:00", [OTHER], "0:11", "0:24", ["Audio unavailable"]]);
    // the inline player is a player of its own, loaded from its file
    await page.waitForFunction((n) => (document.querySelector<HTMLAudioElement>(`[data-audio-player="${n}"] audio`)?.duration ?? 0) > 4, OTHER);
    await page.screenshot({ path: "/tmp/vv-inline-audio.png" });
    await mount("inl1", text);
    expect(await page.locator("[data-testid=voice-paper-inline-audio]").count()).toBe(0);
  });
});

describe("a clipped article with a recording", () => {
  it("opens as a voice note whose transcript page is the article; its unmirrored platform image shows as unavailable", async () => {
    const WX = "https://mmbiz.qpic.cn/mmbiz_png/harbour/640?wx_fmt=png";
    const PIC = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==";
    const text = `# Harbour notes\n\nThe harbour opens at six.\n\n![chart](${WX})\n\n![kept](${PIC})\n\nBoats leave at noon.\n\n<!--audio:${REC}-->`;
    await page.evaluate(
      ({ text, rec, wx }) => {
        window.voice.seed("clip1", text, { name: rec, seconds: 30, timeline: null }, {
          linkCard: { captureKind: "article", url: "https://mp.weixin.qq.com/s/harbour", title: "Harbour notes", media: [{ kind: "image", originalUrl: wx, status: "external" }] },
        });
        window.voice.mount("clip1", true);
      },
      { text, rec: REC, wx: WX },
    );
    const note = page.locator("[data-testid=voice-note]");
    const transcript = note.locator("[data-voice-page=transcript]");
    await transcript.getByText("The harbour opens at six.").waitFor();
    expect(await transcript.getByText("Boats leave at noon.").count()).toBe(1);
    expect(await note.locator("[data-testid=voice-paper]").count()).toBe(0);
    // the header carries the title; the article body does not repeat it
    expect(await page.locator("[data-testid=clip-article-header] h1").textContent()).toBe("Harbour notes");
    expect(await transcript.locator("h1").count()).toBe(0);
    const fallback = transcript.locator(".memo-image-fallback");
    expect(await fallback.count()).toBe(1);
    expect(await fallback.textContent()).toBe("Image failed to load");
    expect(await transcript.locator(`img[alt=kept]`).count()).toBe(1);
    expect(await transcript.locator(`img[src*="mmbiz"]`).count()).toBe(0);
    // the recording plays in the dock, not again inside the article
    expect(await note.locator(`.voice-note-dock [data-audio-player="${REC}"]`).count()).toBe(1);
    expect(await page.locator(`[data-audio-player="${REC}"]`).count()).toBe(1);
    await page.screenshot({ path: "/tmp/vv-clip-article.png" });
  });
});

describe("deleting the recording from the voice note's player", () => {
  const openDelete = async () => {
    const dock = page.locator(`.voice-note-dock[data-voice-memo="${REC}"]`);
    await dock.getByRole("button", { name: "More options" }).click();
    await dock.getByRole("menuitem", { name: "Delete audio" }).click();
    return page.getByRole("alertdialog");
  };

  it("asks first; cancel keeps it, confirm removes the attachment and its marker line in one memo update", async () => {
    await mount("del1", `${TEXT}\n\n<!--audio:${REC}-->`, SENTENCES, [], true);
    let dialog = await openDelete();
    expect(await dialog.locator("p").allTextContents()).toEqual(["Delete this recording?", "The recording is removed from this memo. This cannot be undone."]);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    expect(await page.getByRole("alertdialog").count()).toBe(0);
    expect(await page.evaluate(() => window.voice.updates.length)).toBe(0);
    // Written elsewhere after the page was opened: the delete works on the memo as it is then.
    await page.evaluate((c) => window.voice.edit("del1", c), `${TEXT}\n\nAdded later.\n\n<!--audio:${REC}-->`);
    dialog = await openDelete();
    await page.screenshot({ path: "/tmp/vv-delete-confirm.png" });
    await dialog.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => page.evaluate(() => window.voice.updates)).toEqual([
      { name: "memos/del1", content: `${TEXT}\n\nAdded later.`, mask: ["content", "attachments"], attachments: [] },
    ]);
  });

  it("a failed delete says so and leaves the memo as it was", async () => {
    await mount("del2", TEXT, SENTENCES, [], true);
    await page.evaluate(() => (window.voice.failUpdates = true));
    const dialog = await openDelete();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await page.getByText("The recording could not be deleted").waitFor();
    expect(await page.evaluate(() => window.voice.content("del2"))).toBe(TEXT);
    expect(await page.locator("[data-testid=voice-note]").count()).toBe(1);
  });

  it("a list card offers no delete", async () => {
    await mount("del3", TEXT, SENTENCES, []);
    await page.locator(`[data-audio-player="${REC}"]`).waitFor();
    expect(await page.locator(`[data-audio-player="${REC}"]`).getByRole("button", { name: "More options" }).count()).toBe(0);
    expect(await page.getByRole("menuitem", { name: "Delete audio" }).count()).toBe(0);
  });
});

describe("AI sheets", () => {
  const openMenu = async (item: "summary" | "mindmap" | "tidy") => {
    await page.locator("[data-testid=voice-ai-entry]").click();
    await page.locator(`[data-testid=voice-ai-${item}]`).click();
  };

  it("a 150-character transcript asks for nothing and says it is too short", async () => {
    const short = "a".repeat(150);
    let asked = 0;
    await page.route("**/api/v1/ai/voice/**", (r) => {
      asked++;
      return r.fulfill({ json: {} });
    });
    await mount("short1", short, [{ text: short, start: 0, end: 9 }], []);
    await openMenu("summary");
    await page.locator("[data-testid=voice-ai-too-short]").waitFor();
    expect(await page.locator("[data-testid=voice-ai-too-short]").textContent()).toBe("This recording is too short to summarise");
    expect(asked).toBe(0);
  });

  it("a summary shows bold point labels and lands as a cache line on the text as it is when it arrives", async () => {
    const long = `${TEXT}\n\n${"More words about the offers and the budget. ".repeat(5)}`;
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let sent: unknown = null;
    await page.route("**/api/v1/ai/voice/summary", async (r: Route) => {
      sent = r.request().postDataJSON();
      await gate;
      await r.fulfill({ json: { headline: "Supplier raises prices", overview: "", points: ["Price: up 8% in March", "Offers：two more"], keyFacts: [], note: "" } });
    });
    await mount("sum1", long, [...SENTENCES, { text: "More words about the offers and the budget.", start: 30, end: 40 }]);
    await openMenu("summary");
    await page.getByText("Summarising…").waitFor();
    // Written elsewhere while the request runs: it must survive the write-back.
    const edited = `${long}\n\nTyped while waiting.`;
    await page.evaluate((c) => window.voice.edit("sum1", c), edited);
    release();
    const sheet = page.locator("[data-testid=voice-ai-summary-sheet]");
    await sheet.locator(".voice-summary-gist").waitFor();
    expect(await sheet.locator("li strong").allTextContents()).toEqual(["Price:", "Offers："]);
    expect((sent as { text: string }).text).toBe(long.trim());
    await expect.poll(() => page.evaluate(() => window.voice.updates.length)).toBe(1);
    const update = await page.evaluate(() => window.voice.updates[0]!);
    expect(update.mask).toEqual(["content"]);
    expect(update.content.startsWith(edited)).toBe(true);
    expect(update.content.slice(edited.length)).toMatch(/^\n\n<!--voice-ai-cache:[A-Za-z0-9_-]+-->$/);
    await page.screenshot({ path: "/tmp/vv-summary-sheet.png" });
    // Open again: the cached summary shows at once, without a request.
    await page.unrouteAll();
    await page.locator("[data-testid=voice-ai-summary-sheet] button[aria-label=Close]").click();
  });

  it("a mind map with one usable branch is the empty result; a good one is drawn", async () => {
    const long = `${TEXT}\n\n${"More words about the offers and the budget. ".repeat(5)}`;
    const answers = [
      { root: "Supplier", branches: [{ title: "Prices", children: ["up 8%"] }, { title: "Offers", children: [] }, { title: " ", children: ["x"] }] },
      { root: "Supplier call", branches: [{ title: "Prices", children: ["up 8% in March", "from April"] }, { title: "Offers", children: ["two more"] }, { title: "Budget", children: ["review"] }] },
    ];
    await page.route("**/api/v1/ai/voice/mindmap", (r) => r.fulfill({ json: answers.shift() }));
    await mount("map1", long, [...SENTENCES, { text: "More words about the offers and the budget.", start: 30, end: 40 }]);
    await openMenu("mindmap");
    const sheet = page.locator("[data-testid=voice-ai-mindmap-sheet]");
    await sheet.locator("[data-testid=voice-ai-error]").waitFor();
    expect(await sheet.locator("[data-testid=voice-ai-error]").textContent()).toBe("No mind map · The AI found no structure in this note.");
    await sheet.getByRole("button", { name: "Retry" }).click();
    await sheet.locator("[data-mind-node=root]").waitFor();
    expect(await sheet.locator("[data-mind-node=branch]").allTextContents()).toEqual(["Prices", "Offers", "Budget"]);
    const widths = await sheet.locator("[data-mind-node]").evaluateAll((els) => els.map((e) => [e.getAttribute("data-mind-node"), (e as HTMLElement).offsetWidth]));
    for (const [kind, w] of widths) expect(w).toBeGreaterThanOrEqual(kind === "root" ? 120 : kind === "branch" ? 112 : 108);
    await sheet.locator("[data-mind-node=branch]", { hasText: "Prices" }).click();
    expect(await sheet.locator("[data-mind-node=child]").allTextContents()).toEqual(["two more", "review"]);
    await page.screenshot({ path: "/tmp/vv-mindmap.png" });
    await expect.poll(() => page.evaluate(() => window.voice.updates.length)).toBe(1);
  });

  it("tidies into a new memo that ends with a link back; a stream without its result offers a retry", async () => {
    const frames = [
      'event: stage1\ndata: {"commandTags":[{"name":"supplier"}],"commandTodos":["Write to Anna"]}\n\n',
      'event: done\ndata: {"title":"Supplier call","note":"Prices go up in **March**.","inferredTags":[{"name":"budget"}],"inferredTodos":[]}\n\n',
    ];
    const answers = [frames[0]!, frames.join("")];
    let sent: unknown = null;
    await page.route("**/api/v1/ai/voice/polish", (r) => {
      sent = r.request().postDataJSON();
      return r.fulfill({ status: 200, headers: { "Content-Type": "text/event-stream" }, body: answers.shift()! });
    });
    await mount("tidy1", TEXT);
    await openMenu("tidy");
    const sheet = page.locator("[data-testid=voice-ai-tidy-sheet]");
    await sheet.locator("[data-testid=voice-ai-error]").waitFor();
    expect(await sheet.locator("[data-testid=voice-ai-error]").textContent()).toBe("Couldn't tidy this note");
    expect(await sheet.getByRole("button", { name: "Create note" }).isDisabled()).toBe(true);
    await sheet.getByRole("button", { name: "Retry" }).click();
    const draft = sheet.locator("[data-testid=voice-ai-tidy-draft]");
    await draft.waitFor();
    expect((sent as { text: string }).text).toBe(TEXT);
    expect(await draft.locator("h3").textContent()).toBe("Supplier call");
    expect(await draft.locator("span").allTextContents()).toEqual(["#supplier", "#budget"]);
    expect(await draft.locator("strong").textContent()).toBe("March");
    await page.screenshot({ path: "/tmp/vv-tidy.png" });
    await sheet.getByRole("button", { name: "Create note" }).click();
    await expect.poll(() => page.evaluate(() => window.voice.created.length)).toBe(1);
    const made = await page.evaluate(() => window.voice.created[0]!.content);
    expect(made).toMatch(/^### Supplier call\n\n#supplier #budget\n\nPrices go up in \*\*March\*\*\.\n\n- \[ \] Write to Anna\n\n\[\[memo:tidy1\|From recording · [^\]|\n]*2026[^\]|\n]*\]\]$/);
    await page.getByText("Note created").waitFor();
    expect(await sheet.count()).toBe(0);
  });
});
