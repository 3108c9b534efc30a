// A clipped article in a real browser: the editor keeps the header slots after the title and folds the
// byline lines (the text keeps them), the detail's header with its media notice and retry, and no header
// for other memos.
import type { Page, Route } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { openPage, stopHarness } from "./harness";

// Pictures to look at, in the ignored output folder of the end-to-end tests.
const SHOTS = new URL("../../../e2e/out/", import.meta.url).pathname;
let page: Page;
let errors: string[];
let close: () => Promise<void>;

const ARTICLE = "# Tides of the North\n[Ada King](https://a.example/u/ada)\n2026-01-05 · 阅读 3 分钟\n\nThe sea rises twice a day.\n\nThe moon pulls it.";
const MEDIA = [
  { kind: "image", status: "external", errorCode: "download_failed" },
  { kind: "image", status: "external", errorCode: "download_failed" },
  { kind: "video", status: "external", errorCode: "video_timeout" },
  { kind: "image", status: "mirrored", errorCode: "" },
];
const CARD = { captureKind: "article", url: "https://a.example/p/1", summary: "A short history of harbour building.", media: MEDIA };

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/composer-page.html"));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 90_000);
afterAll(async () => {
  await close();
  await stopHarness();
});
beforeEach(async () => {
  await page.evaluate(() => {
    window.page.unmount();
    localStorage.clear();
  });
  await page.unroute("**/*LinkClipService/CaptureLinkClip").catch(() => {});
});

async function edit(name: string, content: string, card: Record<string, unknown>): Promise<void> {
  await page.evaluate(([n, c, k]) => {
    window.page.seedClip(n, c, k);
    window.page.mountEditing(n);
  }, [name, content, card] as const);
  await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
}

const visibleLines = () => page.$$eval(".cm-content > .cm-line", (els) => els.map((e) => e.textContent ?? ""));

describe("clipped article in the editor", () => {
  it("shows the header after the title with the author linked and folds both byline lines", async () => {
    await edit("memos/c1", ARTICLE, CARD);
    await page.waitForSelector(".cm-clip-meta-slot [data-testid=clip-meta-row]");
    const author = await page.$eval(".cm-clip-meta-row-slot .clip-meta-author", (a) => ({ tag: a.tagName, href: a.getAttribute("href"), text: a.textContent }));
    expect(author).toEqual({ tag: "A", href: "https://a.example/u/ada", text: "Ada King" });
    expect(await page.textContent(".cm-clip-meta-row-slot")).toContain("2026-01-05");
    expect(await page.textContent(".cm-clip-meta-byline-slot")).toBe("2026-01-05 · 阅读 3 分钟");
    expect(await page.textContent(".cm-clip-original-summary")).toBe("A short history of harbour building.");
    // The slot stands right after the title line; the byline lines are not drawn, the text keeps them.
    expect(await page.$eval(".cm-clip-meta-slot", (el) => el.previousElementSibling?.textContent)).toContain("Tides of the North");
    const lines = await visibleLines();
    expect(lines.some((l) => l.includes("Ada King") || l.includes("阅读"))).toBe(false);
    expect(lines).toContain("The sea rises twice a day.");
    expect(await page.evaluate(() => window.page.actions.current!.getContent())).toBe(ARTICLE);
    await page.screenshot({ path: `${SHOTS}clip-article-editor.png` });

    // The developer switch keeps the byline lines in view; the header slots stay.
    await page.evaluate(() => {
      localStorage.setItem("clip-doc-isomorphic", "1");
      window.page.unmount();
      window.page.mountEditing("memos/c1");
    });
    await page.waitForSelector(".cm-clip-meta-slot [data-testid=clip-meta-row]");
    expect((await visibleLines()).some((l) => l.includes("Ada King"))).toBe(true);
    expect(errors).toEqual([]);
  });

  it("gives no header or fold to memos that are not clipped articles or have no byline", async () => {
    const cases: [string, string, Record<string, unknown>, boolean][] = [
      ["a link clip", ARTICLE, { captureKind: "link", url: "https://a.example/p/1" }, false],
      ["an article whose author line is followed by prose", "# T\nAda King\nThe sea rises.", { captureKind: "article", url: "https://a.example/p/2" }, true],
    ];
    for (const [name, content, card, slot] of cases) {
      await edit(`memos/${name.replace(/\W/g, "")}`, content, card);
      await page.waitForSelector(".cm-content .cm-line");
      expect(await page.$$eval(".cm-clip-meta-slot", (e) => e.length), name).toBe(slot ? 1 : 0);
      expect(await page.$$eval(".cm-clip-meta-byline-slot", (e) => e.length), name).toBe(0);
      const lines = await visibleLines();
      expect(lines.length, name).toBe(content.split("\n").length);
      expect(lines.some((l) => l.includes("Ada King")), name).toBe(true);
    }
  });
});

/** Answers the capture stream with one event, as the server's Connect stream would. */
function answer(event: Record<string, unknown>, requests: Record<string, unknown>[]) {
  return async (route: Route) => {
    const body = route.request().postDataBuffer();
    if (body) requests.push(JSON.parse(body.subarray(5).toString("utf8")) as Record<string, unknown>);
    const frame = (flag: number, json: string) => {
      const data = Buffer.from(json);
      const head = Buffer.alloc(5);
      head[0] = flag;
      head.writeUInt32BE(data.length, 1);
      return Buffer.concat([head, data]);
    };
    await route.fulfill({ status: 200, headers: { "content-type": "application/connect+json" }, body: Buffer.concat([frame(0, JSON.stringify(event)), frame(2, "{}")]) });
  };
}

describe("clipped article header", () => {
  it("counts the media left on the original site and retries them into the same memo", async () => {
    const cases: [string, Record<string, unknown>, string][] = [
      ["saved", { result: { memo: { name: "memos/c9" } } }, "Media saving restarted; this note will update when it finishes"],
      ["needs sign-in", { error: { code: "login_required", message: "x" } }, "This page requires sign-in to read"],
      ["other failure", { error: { code: "fetch_failed", message: "x" } }, "Clip failed, try again later"],
    ];
    await page.evaluate((k) => window.page.seedClip("memos/c9", "# Tides\n[Ada](https://a.example/u)\n2026-01-05\n\nBody", k), CARD);
    for (const [name, event, toast] of cases) {
      const requests: Record<string, unknown>[] = [];
      await page.unroute("**/*LinkClipService/CaptureLinkClip").catch(() => {});
      await page.route("**/*LinkClipService/CaptureLinkClip", answer(event, requests));
      await page.evaluate(() => window.page.mountClipHeader("memos/c9"));
      await page.waitForSelector("[data-testid=clip-article-header]");
      expect(await page.textContent("[data-testid=clip-article-header] h1"), name).toBe("Tides");
      const button = "[data-testid=clip-media-notice] > button";
      expect(await page.textContent(button), name).toBe("2 images not saved, 1 video not saved");
      await page.click(button);
      expect(await page.textContent("[data-testid=clip-media-notice]"), name).toContain("These files still point at the original direct links.");
      await page.click("[data-testid=clip-media-notice] button:has-text('Retry saving media')");
      await page.waitForFunction((t) => window.page.toasts().includes(t), toast, { timeout: 10_000 });
      expect(requests.map((r) => [r.url, r.memoId]), name).toEqual([["https://a.example/p/1", "c9"]]);
      if (name === "saved") await page.screenshot({ path: `${SHOTS}clip-article-header.png` });
    }
  });

  it("offers no retry for a plain-http article or media that failed for good, and no header for a link", async () => {
    const cases: [string, Record<string, unknown>, "retry" | "no-retry" | "no-header"][] = [
      ["http article", { ...CARD, url: "http://a.example/p/1" }, "no-retry"],
      ["failed for good", { ...CARD, media: [{ kind: "image", status: "external", errorCode: "too_large" }] }, "no-retry"],
      ["https with a retryable failure", CARD, "retry"],
      ["link clip", { captureKind: "link", url: "https://a.example/p/1" }, "no-header"],
    ];
    for (const [name, card, want] of cases) {
      await page.evaluate((k) => {
        window.page.seedClip("memos/c8", "# T\nBody", k);
        window.page.mountClipHeader("memos/c8");
      }, card);
      if (want === "no-header") {
        await page.waitForSelector("[data-testid=no-clip-header]");
        continue;
      }
      await page.click("[data-testid=clip-media-notice] > button");
      const retry = await page.$$eval("[data-testid=clip-media-notice] button", (b) => b.filter((e) => e.textContent === "Retry saving media").length);
      expect(retry, name).toBe(want === "retry" ? 1 : 0);
    }
  });
});
