// The desktop workspace in the real shell against the stand-in: where the object pane stands at 1,400 and
// 900 px, a double click editing in the pane, Escape in the editor, the short memo link and a block anchor's
// flash on the detail page. Screenshots go to e2e/out.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { OUT_DIR, standInCall, waitFor, type DriverSession, type Profile, closeAll, openSignedIn } from "../src/harness";

const USER = "wanda";
const PASSWORD = "wanda-password";

let server: RunningServer;
let dataDir: string;
let profile: Profile;
let app: DriverSession;
const names: Record<string, string> = {};

const call = <T>(method: string, body: unknown, token?: string) => standInCall<T>(server.url, method, body, token);

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-workspace-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  await call("UserService/CreateUser", { user: { username: USER, password: PASSWORD } });
  const { accessToken } = await call<{ accessToken: string }>("AuthService/SignIn", { passwordCredentials: { username: USER, password: PASSWORD } });
  for (const [key, content] of [
    ["first", "First memo\n\nsome words"],
    ["second", "Second memo\n\nmore words"],
    ["anchored", "# Anchored\n\nintro paragraph\n\nthe block to find ^b3"],
  ]) {
    names[key] = (await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } }, accessToken)).name;
  }
  ({ profile, app } = await openSignedIn(server.url, { username: USER, password: PASSWORD }));
}, 180_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);
const row = (key: string) => `[data-memo-name="${names[key]}"]`;
const paneRect = () =>
  js<{ x: number; width: number } | null>("const p = document.querySelector('[data-testid=object-pane]'); if (!p) return null; const r = p.getBoundingClientRect(); return { x: r.x, width: r.width }");
const paneMemo = () => js<string | null>("return new URLSearchParams(location.hash.split('?')[1] ?? '').get('memo')");

describe("workspace in the shell", () => {
  it("at 1,400 px the pane starts at x = 520 and fills the rest; a double click edits there; Escape in the editor keeps the pane", async () => {
    await app.find(row("first"), 60_000);
    const inner = await js<number>("return window.innerWidth");
    expect(inner).toBe(1400);
    // The list may still lay itself out after the first load: click again until the address follows.
    await waitFor(
      async () => {
        if ((await paneMemo()) === names.first.replace("memos/", "")) return true;
        await (await app.find(row("first"))).click();
        await new Promise((r) => setTimeout(r, 500));
        return (await paneMemo()) === names.first.replace("memos/", "") || undefined;
      },
      30_000,
      "the memo in the address",
    );
    const rect = await waitFor(async () => (await paneRect()) ?? undefined, 20_000, "the object pane");
    expect(rect).toEqual({ x: 520, width: 880 });
    await app.find("[data-testid=object-pane] [data-memo-body]", 30_000);
    await app.screenshot(path.join(OUT_DIR, "workspace-1400.png"));

    await app.driver.actions({ async: true }).doubleClick(await app.find(row("second"))).perform();
    await app.find("[data-testid=object-pane] [data-testid=memo-composer]:not([data-loading]) .cm-content", 30_000);
    expect(await paneMemo()).toBe(names.second.replace("memos/", ""));
    await app.screenshot(path.join(OUT_DIR, "workspace-editing.png"));
    await app.driver.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await js<number>("return document.querySelectorAll('[data-testid=object-pane] .cm-editor').length")) === 0 || undefined, 10_000, "the editor closed");
    expect(await paneMemo()).toBe(names.second.replace("memos/", ""));
  });

  it("at 900 px opening a memo collapses the sidebar and the pane stands beside the list", async () => {
    // Without a last memo to bring back, the pane stays empty until a row is clicked.
    await js("localStorage.removeItem('memos-pane-last-memo'); location.hash = '#/'");
    await app.driver.manage().window().setRect({ width: 900, height: 1000 });
    await waitFor(async () => (await js<number>("return window.innerWidth")) === 900 || undefined, 10_000, "the narrow window");
    expect(await js<string>("return getComputedStyle(document.documentElement).getPropertyValue('--desktop-sidebar-width').trim()")).toBe("220px");
    // the list lays itself out again after the resize: click once its row takes clicks
    await waitFor(
      async () => {
        try {
          await (await app.find(row("first"), 30_000)).click();
          return true;
        } catch {
          return undefined;
        }
      },
      20_000,
      "the row clicked",
    );
    await waitFor(async () => (await paneMemo()) === names.first.replace("memos/", "") || undefined, 20_000, "the memo in the address");
    await waitFor(
      async () => (await js<string>("return getComputedStyle(document.documentElement).getPropertyValue('--desktop-sidebar-width').trim()")) === "0px" || undefined,
      10_000,
      "the sidebar collapsed",
    );
    expect(await waitFor(async () => (await paneRect())?.x === 300 || undefined, 10_000, "the pane beside the list")).toBe(true);
    await app.screenshot(path.join(OUT_DIR, "workspace-900.png"));
    await app.driver.manage().window().setRect({ width: 1400, height: 1000 });
  });

  it("the short link lands on the memo's page without a history entry, and a block anchor flashes there", async () => {
    const uid = names.anchored.replace("memos/", "");
    await js("location.hash = '#/'");
    await app.find(row("first"), 30_000);
    const depth = await js<number>("return history.length");
    await js("location.hash = arguments[0]", `#/m/${uid}`);
    await waitFor(async () => (await js<string>("return location.hash")) === `#/memos/${uid}` || undefined, 10_000, "the memo's page");
    await app.find("[data-testid=page-memo-detail] [data-memo-body]", 30_000);
    // the short link itself was replaced: one entry for the visit, none for the link
    expect(await js<number>("return history.length")).toBe(depth + 1);
    await js("location.hash = arguments[0]", `#/memos/${uid}#^b3`);
    await app.find("[id='user-content-^b3'].is-flash", 15_000);
    await app.screenshot(path.join(OUT_DIR, "workspace-anchor-flash.png"));
  });
});
