// The share renderer in Chromium: a 540 px card of 3,000 px at scale 2, one of 10,000 px within the pixel
// budget (about 1.49), the theme's card background drawn and the rounded corners cut away.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, stopHarness } from "./harness";

let page: Page;
let errors: string[];
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, errors, close } = await openPage("tests/browser/pages/share.html", { viewport: { width: 1400, height: 900 } }));
  await page.waitForFunction(() => window.ready === true, undefined, { timeout: 60_000 }).catch((e) => {
    throw new Error(`${e}; page errors: ${errors.join(" | ")}`);
  });
});
afterAll(async () => {
  await close();
  await stopHarness();
});

describe("share picture", () => {
  it.each([
    [3000, 2, [1080, 6000]],
    [10_000, Math.sqrt(12_000_000 / (540 * 10_000)), [805, 14_907]],
  ])("renders a 540 x %i px card at scale %f", async (height, scale, pixels) => {
    const out = await page.evaluate((h) => window.renderCard(h), height);
    expect([out.width, out.height]).toEqual([540, height]);
    expect(out.scale).toBeCloseTo(scale, 4);
    expect(out.pixels).toEqual(pixels);
    // the card's own background is replaced by the theme's; the corner is cut (transparent)
    expect(out.middle.slice(0, 3)).toEqual([0, 255, 0]);
    expect(out.corner[3]).toBe(0);
    expect(errors).toEqual([]);
  });

  it("keeps text fills and transform origins that differ from what the copy would get, and leaves out the rest", async () => {
    expect(await page.evaluate(() => window.renderFillCard())).toEqual({
      inherited: [0, 128, 0, 255],
      own: [0, 0, 255, 255],
      follows: [0, 0, 255, 255],
      origin: [255, 0, 255, 255],
    });
    expect(errors).toEqual([]);
  });

  it("embeds the memo font when the page holds its file, and nothing for a system font", async () => {
    const out = await page.evaluate(() => window.renderFontCard());
    expect(out.rule).toMatch(/^@font-face \{ font-family: "imp_[0-9a-z]+"; src: url\("data:font\/ttf;base64,/);
    // the picture sees no font of the page: without the rule the glyphs fall back to another face
    expect(out.differing).toBeGreaterThan(500);
    expect(out.systemRule).toBeNull();
    expect(errors).toEqual([]);
  });

  it("cuts what fills the card to its rounded corners, at every corner, and nothing past the arcs", async () => {
    const at = await page.evaluate(() => window.renderCornerCard());
    const blue = [0, 0, 255, 255];
    for (const corner of ["top-left", "top-right", "bottom-right", "bottom-left"]) {
      expect(at[`${corner} corner`][3], corner).toBe(0);
      expect(at[`${corner} outside`][3], corner).toBe(0);
      expect(at[`${corner} inside`], corner).toEqual(blue);
      expect(at[`${corner} edge`], corner).toEqual(blue);
    }
    expect(errors).toEqual([]);
  });

  it("waits for a formula or raw HTML still loading to be drawn before taking the picture", async () => {
    expect(await page.evaluate(() => window.renderHeldCard(300))).toEqual([0, 0, 255, 255]);
    expect(errors).toEqual([]);
  });

  it("draws what the page's style sheet set, with the values the browser gives anyway left out of the copy", async () => {
    const at = await page.evaluate(() => window.renderStyledCard());
    expect(at).toEqual({
      reset: [0, 0, 0, 255],
      inherited: [255, 0, 0, 255],
      background: [0, 0, 255, 255],
      variable: [255, 0, 255, 255],
      edge: [0, 128, 0, 255],
      twin: [0, 255, 255, 255],
      plain: [0, 0, 0, 255],
      sprite: [255, 255, 0, 255],
    });
    expect(errors).toEqual([]);
  });
});

type Mount = Parameters<Window["mountDialog"]>[0];

async function openDialog(width: number, opts: Mount) {
  await page.setViewportSize({ width, height: 900 });
  await page.evaluate(() => window.mountDialog({ wechat: "refuse", savePath: null }));
  // toasts of earlier cases go first
  await expect
    .poll(() =>
      page.evaluate(() => {
        const close = [...document.querySelectorAll<HTMLButtonElement>('[data-toast-kind] button[aria-label="×"]')];
        for (const b of close) b.click();
        return close.length;
      }),
    )
    .toBe(0);
  await page.evaluate((o) => window.mountDialog(o), opts);
}
const sheet = "[data-testid=share-sheet]";
const texts = (css: string) => page.locator(css).evaluateAll((els) => els.map((e) => (e.textContent ?? "").trim()));
const lastToast = () => page.evaluate(() => [...document.querySelectorAll("[data-toast-kind]")].map((e) => `${e.getAttribute("data-toast-kind")}: ${e.querySelector("span")?.textContent}`).at(-1) ?? null);
const bridgeCalls = (cmd: string) => page.evaluate((c) => window.bridgeLog.filter(([name]) => name === c).map(([, args]) => args), cmd);

describe("share sheet", () => {
  it("is a dialog on wide windows and a full-height sheet with a dock on narrow ones, the card at 95 % width", async () => {
    await openDialog(1400, { wechat: "refuse", savePath: null });
    await page.waitForSelector("[data-testid=share-dialog] .share-card");
    expect(await page.locator(sheet).count()).toBe(0);

    await openDialog(500, { wechat: "refuse", savePath: null });
    await page.waitForSelector(`${sheet} .share-card`);
    expect(await page.locator("[data-testid=share-dialog]").count()).toBe(0);
    expect(await page.locator(sheet).boundingBox()).toEqual({ x: 0, y: 0, width: 500, height: 900 });
    expect(await texts(`${sheet} > header > *`)).toEqual(["Cancel", "Share", "⇪"]);
    expect(await texts(`${sheet} [data-dock]`)).toEqual(["🎨Customise", "⤓Save image", "💬WeChat", "◎Moments", "⋯More"]);
    expect((await page.locator(`${sheet} [data-testid=share-card-mount]`).boundingBox())!.width).toBeCloseTo(475, 0);
    expect(errors).toEqual([]);
  });

  it("customising works on a draft: back discards it, confirm applies and stores it", async () => {
    await page.evaluate(() => localStorage.setItem("share-card-prefs", JSON.stringify({ themeId: "editorial", showUser: true, showTags: true, showImages: true, showBrand: true })));
    await openDialog(500, { wechat: "refuse", savePath: null });
    const mount = `${sheet} [data-testid=share-card-mount]`;
    const state = () =>
      page.evaluate(
        (m) => ({
          theme: document.querySelector(m)!.getAttribute("data-theme"),
          brandHidden: document.querySelector(`${m} .card-footer`)!.classList.contains("share-card-hidden"),
          stored: JSON.parse(localStorage.getItem("share-card-prefs")!).themeId as string,
        }),
        mount,
      );
    await page.click(`${sheet} [data-dock=customize]`);
    await page.waitForSelector(`${sheet}[data-page=customize]`);
    await page.click(`${sheet} [data-theme-choice=dusk]`);
    await page.click(`${sheet} [data-part=showBrand]`);
    expect(await state()).toEqual({ theme: "dusk", brandHidden: true, stored: "editorial" });
    await page.click("[data-testid=share-sheet-back]");
    await page.waitForSelector(`${sheet}[data-page=main]`);
    expect(await state()).toEqual({ theme: "editorial", brandHidden: false, stored: "editorial" });
    expect(await page.evaluate(() => window.closings)).toBe(0);

    await page.click(`${sheet} [data-dock=customize]`);
    await page.click(`${sheet} [data-theme-choice=dusk]`);
    await page.click(`${sheet} [data-part=showBrand]`);
    await page.click("[data-testid=share-confirm]");
    await page.waitForSelector(`${sheet}[data-page=main]`);
    expect(await state()).toEqual({ theme: "dusk", brandHidden: true, stored: "dusk" });
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("share-card-prefs")))!).showBrand).toBe(false);
    expect(await page.evaluate(() => localStorage.getItem("share-card-theme"))).toBe("dusk");
  });

  it.each([
    ["wechat", "session"],
    ["moments", "timeline"],
  ])("%s hands the picture to the shell and shows its refusal; a cancelled share shows nothing", async (button, scene) => {
    errors.length = 0;
    await openDialog(500, { wechat: "refuse", savePath: null });
    await page.click(`${sheet} [data-dock=${button}]`);
    await expect.poll(lastToast, { timeout: 20_000 }).toBe("error: WeChat share not supported on this platform");
    const [call] = await bridgeCalls("share_image_wechat");
    expect((call as { scene: string }).scene).toBe(scene);
    expect((call as { dataUrl: string }).dataUrl).toMatch(/^data:image\/png;base64,/);
    // logged under its context; still open and usable
    const context = scene === "session" ? "Share memo to WeChat:" : "Share memo to WeChat Moments:";
    expect(errors).toEqual([expect.stringContaining(`${context} Error: WeChat share not supported on this platform`)]);
    errors.length = 0;
    expect(await page.evaluate(() => window.closings)).toBe(0);
    await expect.poll(() => page.locator(`${sheet} [data-dock=${button}]`).isEnabled()).toBe(true);

    await openDialog(500, { wechat: "cancel", savePath: null });
    await page.click(`${sheet} [data-dock=${button}]`);
    await expect.poll(async () => (await bridgeCalls("share_image_wechat")).length, { timeout: 20_000 }).toBe(1);
    await expect.poll(() => page.locator(`${sheet} [data-dock=${button}]`).isEnabled()).toBe(true);
    expect(await lastToast()).toBeNull();
    expect(errors).toEqual([]);
  });

  it.each([
    ["save-image", "/tmp/picked.png", true],
    ["more-share", "/tmp/picked.png", true],
    ["save-image", null, false],
  ] as const)("%s saves through the save dialog (path %s)", async (button, savePath, written) => {
    await openDialog(500, { wechat: "refuse", savePath });
    await page.click(`${sheet} [data-dock=${button}]`);
    await expect.poll(async () => (await bridgeCalls("plugin:dialog|save")).length, { timeout: 20_000 }).toBe(1);
    const [ask] = await bridgeCalls("plugin:dialog|save");
    expect(ask).toEqual({ options: { defaultPath: "memos_a_b.png", filters: [{ name: "PNG", extensions: ["png"] }] } });
    if (written) {
      await expect.poll(() => page.evaluate(() => window.closings)).toBe(1);
      expect(((await bridgeCalls("plugin:fs|write_file"))[0] as { path: string }).path).toBe(savePath);
      expect(await lastToast()).toBe("success: Image saved");
    } else {
      await expect.poll(() => page.locator(`${sheet} [data-dock=${button}]`).isEnabled()).toBe(true);
      expect(await bridgeCalls("plugin:fs|write_file")).toEqual([]);
      expect(await lastToast()).toBeNull();
      expect(await page.evaluate(() => window.closings)).toBe(0);
    }
  });

  it("while the picture is on its way every action is off and the sheet stays open", async () => {
    await openDialog(500, { wechat: "refuse", savePath: { hang: true } });
    await page.click(`${sheet} [data-dock=save-image]`);
    await page.waitForSelector("[data-testid=share-busy]", { timeout: 20_000 });
    for (const css of ["[data-dock]", "[data-testid=share-sheet-back]", "[data-testid=share-sheet-share]"])
      expect(await page.locator(`${sheet} ${css}`).evaluateAll((els) => els.every((e) => (e as HTMLButtonElement).disabled)), css).toBe(true);
    await page.keyboard.press("Escape");
    expect(await page.locator(sheet).count()).toBe(1);
    expect(await page.evaluate(() => window.closings)).toBe(0);
  });
});
