// Back closing an overlay, in Chromium: one history entry for the whole page at a time, Back calls the
// holder, an overlay that stays open takes its entry again, and one closed otherwise removes its entry.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openPage, stopHarness } from "./harness";

let page: Page;
let close: () => Promise<void>;

beforeAll(async () => {
  ({ page, close } = await openPage("tests/browser/pages/back-dismissible.html"));
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
}, 180_000);
afterAll(async () => {
  await close();
  await stopHarness();
});

type Name = "a" | "b";
const set = (name: Name, change: { active?: boolean; stay?: boolean; mounted?: boolean }) =>
  page.evaluate(([n, c]) => window.overlays.set(n as Name, c as object), [name, change] as const);
/** Where the history stands: its length, and whether the current entry is the base or an overlay's. */
const where = () =>
  page.evaluate(() => ({
    length: history.length,
    base: history.state?.base === true,
    overlay: history.state?.quorvaleOverlay === true,
    href: location.href,
  }));
const backs = () => page.evaluate(() => window.overlays.backs());
/** Back, as the system gesture does it; resolves once the page has seen the pop. */
const back = () => page.evaluate(() => new Promise<void>((r) => (addEventListener("popstate", () => setTimeout(r, 50), { once: true }), history.back())));
/** Lets a history.back() the page asked for run out. */
const settle = () => page.waitForTimeout(150);

describe("useBackDismissible", () => {
  it("gives the page one overlay entry at a time; Back closes its holder only", async () => {
    const start = await where();
    await set("a", { active: true });
    const opened = await where();
    expect(opened).toEqual({ length: start.length + 1, base: true, overlay: true, href: start.href });
    // A second overlay opening meanwhile pushes nothing.
    await set("b", { active: true });
    expect(await where()).toEqual(opened);

    await back();
    await settle();
    expect(await backs()).toEqual(["a"]);
    expect(await page.evaluate(() => window.overlays.active())).toEqual({ a: false, b: true });
    // The entry went with the gesture: the page did not go back a second step.
    expect(await where()).toMatchObject({ base: true, overlay: false, href: start.href });

    // Once released, the flag lets the next opening take an entry.
    await set("b", { active: false });
    await settle();
    expect(await where()).toMatchObject({ base: true, overlay: false });
    await set("b", { active: true });
    expect(await where()).toMatchObject({ overlay: true });
    await back();
    await settle();
    expect(await backs()).toEqual(["a", "b"]);
    expect(await where()).toMatchObject({ base: true, overlay: false });
  });

  it("an overlay that stays open takes its entry again; closed otherwise, it removes its entry", async () => {
    await set("a", { active: true, stay: true });
    const before = (await backs()).length;
    await back();
    expect(await where()).toMatchObject({ overlay: true });
    await back();
    expect((await backs()).slice(before)).toEqual(["a", "a"]);
    expect(await page.evaluate(() => window.overlays.active().a)).toBe(true);

    // Closed by its own control: the page goes back off its entry, once.
    await set("a", { active: false });
    await settle();
    expect(await where()).toMatchObject({ base: true, overlay: false });
    expect((await backs()).slice(before)).toEqual(["a", "a"]);

    // Removed while open (the page went on to another address): its entry stays where the page left it.
    await set("a", { active: true, stay: false });
    const opened = await where();
    await page.evaluate(() => history.pushState({ next: true }, "", "#next"));
    await set("a", { mounted: false });
    await settle();
    expect(await where()).toMatchObject({ length: opened.length + 1, overlay: false, href: `${opened.href}#next` });
    // And the flag was released with it.
    await set("b", { active: false });
    await settle();
    await set("b", { active: true });
    expect(await where()).toMatchObject({ overlay: true });
  });
});
