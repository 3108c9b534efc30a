// The phone shell's system pickers in Chromium over a fake media plugin: what comes back becomes named,
// typed files; failures are a toast and an empty list; videos are read from the data directory and removed;
// while a picker is open the root's keyboard and safe-area variables hold still.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/pages/media-pickers.html"));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

const reset = () =>
  page.evaluate(() => {
    window.fake.calls.length = 0;
    window.fake.toasts.length = 0;
    window.fake.removed.length = 0;
    window.fake.files.clear();
  });

describe("pictures and documents", () => {
  it.each([
    ["pickImages", "plugin:quorvale-media|pick_images", { source: "camera", limit: 2 }],
    ["pickDocuments", "plugin:quorvale-media|pick_documents", undefined],
  ] as const)("%s decodes each entry into a file with its name and type, in order", async (fn, cmd, args) => {
    await reset();
    const out = await page.evaluate(
      async ({ fn, args }) => {
        window.fake.next({ ok: true, value: [{ name: "a.png", mimeType: "image/png", base64: btoa("first") }, { name: "b.pdf", mimeType: "application/pdf", base64: btoa("second") }] });
        const files = fn === "pickImages" ? await window.pickers.pickImages(args as never) : await window.pickers.pickDocuments();
        return { files: await window.describe(files), calls: window.fake.calls, open: window.fake.open() };
      },
      { fn, args },
    );
    expect(out.files).toEqual([
      { name: "a.png", type: "image/png", text: "first" },
      { name: "b.pdf", type: "application/pdf", text: "second" },
    ]);
    expect(out.calls).toEqual([{ cmd, args }]);
    expect(out.open).toBe(false);
  });

  it.each([
    ["a cancelled picker", { ok: true, value: [] }, []],
    ["a plugin failure", { ok: false, error: "Photo library access denied" }, ["Photo library access denied"]],
  ] as const)("%s gives an empty list, the flag cleared and toasts %j", async (_name, answer, toasts) => {
    await reset();
    const out = await page.evaluate(async (answer) => {
      window.fake.next(answer as never);
      const files = await window.pickers.pickImages();
      return { n: files.length, toasts: window.fake.toasts, open: window.fake.open() };
    }, answer);
    expect(out).toEqual({ n: 0, toasts, open: false });
  });
});

describe("videos", () => {
  it("reads each returned path from the data directory and removes it, skipping an unreadable one with a toast", async () => {
    await reset();
    const out = await page.evaluate(async () => {
      window.fake.files.set("/data/app/v1.mp4", new TextEncoder().encode("clip one"));
      window.fake.files.set("/data/app/v3.mov", new TextEncoder().encode("clip three"));
      window.fake.next({
        ok: true,
        value: [
          { path: "/data/app/v1.mp4", name: "v1.mp4", mimeType: "video/mp4" },
          { path: "/data/app/v2.mp4", name: "v2.mp4", mimeType: "video/mp4" },
          { path: "/data/app/v3.mov", name: "v3.mov", mimeType: "video/quicktime" },
        ],
      });
      const files = await window.pickers.pickVideo({ record: "Record video", files: "Choose file", cancel: "Cancel" });
      return { files: await window.describe(files), calls: window.fake.calls, toasts: window.fake.toasts, removed: window.fake.removed, left: [...window.fake.files.keys()] };
    });
    expect(out.files).toEqual([
      { name: "v1.mp4", type: "video/mp4", text: "clip one" },
      { name: "v3.mov", type: "video/quicktime", text: "clip three" },
    ]);
    expect(out.calls).toEqual([{ cmd: "plugin:quorvale-media|pick_video", args: { dir: "/data/app", recordLabel: "Record video", filesLabel: "Choose file", cancelLabel: "Cancel" } }]);
    expect(out.toasts).toEqual(["cannot read /data/app/v2.mp4"]);
    expect(out.removed).toEqual(["/data/app/v1.mp4", "/data/app/v2.mp4", "/data/app/v3.mov"]);
    expect(out.left).toEqual([]);
  });
});

describe("the layout while a picker is open", () => {
  it("undoes changes to the keyboard and safe-area variables at once and keeps them after it closes", async () => {
    await reset();
    const out = await page.evaluate(async () => {
      const root = document.documentElement;
      root.style.setProperty("--keyboard-height", "0px");
      root.style.setProperty("--safe-area-bottom", "20px");
      window.fake.next({ ok: true, value: [] }, true);
      const picking = window.pickers.pickImages();
      const settle = () => new Promise((r) => setTimeout(r, 0));
      await settle();
      const openNow = window.fake.open();
      root.style.setProperty("--keyboard-height", "300px");
      root.style.setProperty("--content-bottom-gap", "8px");
      root.style.removeProperty("--safe-area-bottom");
      root.style.setProperty("--accent", "red");
      await settle();
      const during = [root.style.getPropertyValue("--keyboard-height"), root.style.getPropertyValue("--safe-area-bottom"), root.style.getPropertyValue("--content-bottom-gap"), root.style.getPropertyValue("--accent")];
      window.fake.release();
      await picking;
      root.style.setProperty("--keyboard-height", "280px");
      await settle();
      return { openNow, during, after: root.style.getPropertyValue("--keyboard-height"), open: window.fake.open() };
    });
    expect(out).toEqual({ openNow: true, during: ["0px", "20px", "", "red"], after: "280px", open: false });
  });
});
