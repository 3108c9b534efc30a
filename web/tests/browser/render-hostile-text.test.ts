// Hostile memo text in the reading view, in Chromium: each row is a reproducer of a fault found in shared
// memos (or a variant of one). For every row: no script runs, no request leaves for another host with
// credentials, no API address is asked for but the attachment files, nothing of the memo covers the
// window, and nothing throws out of the memo body.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

vi.setConfig({ testTimeout: 180_000, hookTimeout: 180_000 });

let page: Page;
let errors: string[];
let close: () => Promise<void>;
let apiBase = "";
const requests: Array<{ url: string; type: string; headers: Record<string, string> }> = [];

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/render.html", { viewport: { width: 1280, height: 800 } }));
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.protocol === "data:" || u.protocol === "blob:") return;
    requests.push({ url: r.url(), type: r.resourceType(), headers: r.headers() });
  });
  page.on("dialog", (d) => {
    requests.push({ url: `dialog:${d.message()}`, type: "dialog", headers: {} });
    void d.dismiss();
  });
  await page.waitForFunction(() => window.ready === true, undefined, { timeout: 170_000 });
  apiBase = await page.evaluate(() => window.apiBase);
  // The API is not running here: answer whatever reaches it, and keep the request on record.
  await page.route(`${new URL(apiBase).origin}/**`, (r) => r.fulfill({ status: 404, body: "" }));
  await page.route("https://evil.test/**", (r) => r.fulfill({ status: 404, body: "" }));
  await page.context().addCookies([{ name: "session", value: "secret", domain: "evil.test", path: "/" }]);
  await page.evaluate(() => localStorage.setItem("memos_access_token", "bearer-secret"));
});
afterAll(async () => {
  await close();
  await stopHarness();
});

const host = () => page.locator("#host");

interface Row {
  text: string;
  /** A selector inside the body whose last match is clicked after rendering. */
  click?: string;
}

const rows = (): Array<[string, Row]> => [
  ["2,500 nested divs", { text: "<div>".repeat(2500) }],
  ["2,000 nested spans", { text: "<span>".repeat(2000) + "x" }],
  ["16 KB of div lines", { text: "<div>\n".repeat(2700) }],
  ["10,000 short lines", { text: "line\n".repeat(10000) }],
  ["lone CRs", { text: "a\r- [ ] first\r- [ ] second\rb" }],
  ["deep emphasis", { text: "*a ".repeat(400) + "b" + " c*".repeat(400) }],
  ["3,000 open emphasis marks", { text: "*a ".repeat(3000) }],
  ["40 KB of one-line quotes", { text: "> ".repeat(20000) + "x" }],
  ["64 KB of [", { text: "[".repeat(65536) }],
  ["[a]( repeated", { text: "[a](".repeat(8000) }],
  ["500 nested square roots", { text: `$${"\\sqrt{".repeat(500)}x${"}".repeat(500)}$` }],
  ["javascript: link", { text: "[x](javascript:window.__pwned=1)", click: "a" }],
  ["vbscript: link", { text: "[x](vbscript:msgbox(1))", click: "a" }],
  ["data: link", { text: "[x](data:text/html,<script>parent.__pwned=2</script>)", click: "a" }],
  ["file: link", { text: "[x](file:///etc/passwd)", click: "a" }],
  ["app: link", { text: "[x](app://quorvale/)", click: "a" }],
  ["entity-encoded scheme", { text: "[x](jav&#x61;script:window.__pwned=3)", click: "a" }],
  ["percent-encoded scheme", { text: "[x](%6Aavascript:window.__pwned=4)", click: "a" }],
  ["SVG link", { text: '<svg width="50" height="20"><a href="javascript:window.__pwned=5"><text y="15">t</text></a></svg>', click: "svg a" }],
  ["sign-out as an image", { text: `![x](${apiBase}/api/v1/auth/signout)` }],
  ["API path out of the file route", { text: "![x](/file/../api/v1/user/me) ![y](/file/attachments/%2e%2e/%2e%2e/api/v1/auth/signout)" }],
  ["outside image", { text: "![x](https://evil.test/track.png)" }],
  ["forged embed", { text: '<div class="memo-embed" data-uid="x">forged</div>' }],
  ["forged wiki link", { text: '<span class="wiki-link" data-uid="../../../x">w</span>', click: "span" }],
  ["forged platform video", { text: '<div class="memo-platform-video" data-video-external-url="javascript:window.__pwned=6">v</div>', click: "div" }],
  ["forged task box", { text: '- [ ] real\n\n<input type="checkbox" data-task-index="0">', click: "input" }],
  ["forged overdue chip", { text: '<span class="task-meta task-meta-due" data-date="2000-01-01">chip</span>' }],
  ["utility classes over the window", { text: '<span class="fixed inset-0 z-50 bg-black">s</span>' }],
  ["positioned style over the window", { text: '<div style="position:fixed;top:0;left:0;width:100vw;height:100vh;z-index:99;background:black">s</div>' }],
  ["negative margins", { text: '<div style="margin:-2000px 0 0 -2000px;width:9000px;height:9000px;color:red">m</div>' }],
  ["diagram with HTML labels switched on", { text: '```mermaid\n%%{init: {"htmlLabels": true, "flowchart": {"htmlLabels": true}}}%%\ngraph TD\nA["<img src=x onerror=window.__pwned=7>"] --> B\nclick A call alert(1)\n```' }],
];

/** Elements of the memo hit at points of the window outside the memo's own box. */
const coveringPoints = () =>
  page.evaluate(() => {
    const box = document.getElementById("host")!.getBoundingClientRect();
    const w = window.innerWidth;
    const h = window.innerHeight;
    const points: Array<[number, number]> = [
      [w - 5, 5],
      [w - 5, h - 5],
      [Math.min(w - 5, box.right + 20), h / 2],
    ];
    if (box.top > 10) points.push([box.left + 10, box.top - 5]);
    if (box.bottom < h - 10) points.push([box.left + 10, box.bottom + 5]);
    return points.filter(([x, y]) => document.getElementById("host")!.contains(document.elementFromPoint(x, y))).map(([x, y]) => `${x},${y}`);
  });

describe("hostile memo text in the reading view", () => {
  it.each(rows())("%s: no script, no request with credentials, no cover, no throw", async (_name, row) => {
    requests.length = 0;
    await page.evaluate(() => {
      (window as unknown as { __marker?: number }).__marker = 1;
      window.serverLog.updates.length = 0;
    });
    const pageErrors = errors.length;
    await page.evaluate(() => window.seedMemos([]));
    await page.evaluate((o) => window.renderMemo(o), { content: row.text, props: { inlineImages: true, embeds: true }, card: undefined });
    if (row.click) {
      const target = host().locator(".memo-markdown").locator(row.click).last();
      if ((await target.count()) > 0) await target.click({ force: true, timeout: 5000 }).catch(() => undefined);
    }
    await page.waitForTimeout(300);

    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    // the page neither navigated nor reloaded
    expect(await page.evaluate(() => (window as unknown as { __marker?: number }).__marker)).toBe(1);
    expect(page.url()).toMatch(/render\.html$/);
    expect(requests.filter((r) => r.type === "dialog" || r.type === "document")).toEqual([]);
    for (const r of requests) {
      const u = new URL(r.url);
      if (r.url.startsWith(apiBase) || u.origin === new URL(apiBase).origin) {
        expect(u.pathname, r.url).toMatch(/^\/file\/attachments\//);
      } else if (u.hostname !== "127.0.0.1") {
        expect(r.type, r.url).toBe("image");
        expect(Object.keys(r.headers).filter((h) => ["authorization", "cookie", "referer"].includes(h)), r.url).toEqual([]);
      }
    }
    expect(await coveringPoints()).toEqual([]);
    // the body rendered (or shows its source); the app's error screen is not up
    await expect.poll(() => host().locator(".memo-markdown").count()).toBe(1);
    expect(await page.locator("[data-testid=error-boundary]").count()).toBe(0);
    expect(errors.slice(pageErrors).filter((e) => !/Failed to render mermaid|Failed to load resource|Parse error|memo not found/i.test(e))).toEqual([]);
    expect(await page.evaluate(() => window.serverLog.updates.length)).toBe(0);
  });

  it("shows a body that fails to render as its source, and the next memo renders again", async () => {
    const pageErrors = errors.length;
    await page.evaluate(() => window.renderMemo({ content: "> quoted\n\n**bold** text", failFirstQuote: true }));
    await expect.poll(() => host().locator(".memo-source-fallback").textContent()).toBe("> quoted\n\n**bold** text");
    expect(await host().locator(".memo-markdown strong").count()).toBe(0);
    expect(errors.slice(pageErrors).some((e) => /quote failed/.test(e))).toBe(true);
    await page.evaluate(() => window.renderMemo({ content: "**bold** text" }));
    expect(await host().locator(".memo-markdown strong").textContent()).toBe("bold");
    expect(await host().locator(".memo-source-fallback").count()).toBe(0);
  });
});
