// The app lock in the real shell against the stand-in (through a proxy each test can take away): the PIN
// set in the settings, the lock screen in the main window and in a note window, the cooldown that a reload
// keeps, offline unlocks, the tray and the hotkeys bringing main forward while locked, a second profile that got the PIN from the server, a throttled save, and a PIN
// removed elsewhere.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import {
  OUT_DIR,
  allWindowsOf,
  makeProfile,
  paintedWindowStats,
  signInWithPassword,
  startDriverSession,
  switchToWindow,
  waitFor,
  windowName,
  type DriverSession,
  type Profile,
  chinese,
  clickSteady,
} from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

let server: RunningServer;
let dataDir: string;
let account: Account;
let proxy: ForwardingProxy;
const profiles: Profile[] = [];
const sessions: DriverSession[] = [];
let memoName: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-applock-"));
  server = await startServer({
    dataDir,
    port: 0,
    log: () => {},
    appLock: { secret: "e2e app-lock key", savesPerWindow: 3, saveWindowSeconds: 600 },
  });
  account = await createAccount(server.url);
  memoName = (await directClient(server.url, await signIn(server.url, account)).createMemo({ memo: { content: "# Locked note\n\nSecret plans." } })).name;
  proxy = new ForwardingProxy(server.url);
  await proxy.start();
}, 60_000);

afterAll(async () => {
  for (const s of sessions) await s.close();
  for (const p of profiles) p.dispose();
  await proxy?.stop();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});


async function open(profile: Profile): Promise<{ app: DriverSession; main: string }> {
  const app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base } });
  sessions.push(app);
  await app.driver.manage().setTimeouts({ script: 60_000 });
  await chinese(app);
  return { app, main: await app.driver.getWindowHandle() };
}

async function call<T = unknown>(app: DriverSession, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const r = await app.invoke(cmd, args);
  if (r.err !== undefined) throw new Error(`${cmd}: ${r.err}`);
  return r.ok as T;
}

const event = (app: DriverSession, name: string) => app.driver.executeScript(`window.dispatchEvent(new CustomEvent(${JSON.stringify(name)}))`);

async function typeInto(app: DriverSession, css: string, text: string): Promise<void> {
  const el = await app.find(css, 30_000);
  await el.clear();
  await el.sendKeys(text);
}

async function pinDialog(app: DriverSession, fields: Record<string, string>): Promise<void> {
  await event(app, "open-setting-panel-app-lock");
  // A busy page can drop the first press while the panel still settles: press again until the dialog shows.
  await waitFor(
    async () => {
      if ((await app.driver.findElements({ css: "[data-testid=app-lock-pin-dialog]" })).length > 0) return true;
      await clickSteady(app, "[data-testid=app-lock-row]");
      return (await app.driver.findElements({ css: "[data-testid=app-lock-pin-dialog]" })).length > 0 || undefined;
    },
    30_000,
    "the PIN dialog",
    1_000,
  );
  for (const [id, value] of Object.entries(fields)) await typeInto(app, `#${id}`, value);
  await (await app.find("[data-testid=app-lock-pin-submit]")).click();
}

async function unlockWith(app: DriverSession, pin: string): Promise<void> {
  await typeInto(app, "#app-lock-pin-input", pin);
  await (await app.find("[data-testid=app-lock-unlock]")).click();
}

const locked = async (app: DriverSession) => (await app.driver.findElements({ css: "[data-testid=app-lock-screen]" })).length > 0;

async function windowTitled(app: DriverSession, title: string): Promise<string> {
  const pid = await call<number>(app, "qv_test_pid");
  return waitFor(() => allWindowsOf(pid).find((id) => {
    try {
      return windowName(id) === title;
    } catch {
      return false;
    }
  }), 10_000, `a window titled ${title}`);
}

describe("app lock", () => {
  let a: { app: DriverSession; main: string };
  let profileA: Profile;
  let noteLabel: string;
  // When the stand-in took the first save: its 600 s window for saves starts there.
  let firstSave = { from: 0, to: 0 };

  it("sets the PIN in the settings, after refusing a confirmation that differs", async () => {
    profileA = makeProfile();
    profiles.push(profileA);
    a = await open(profileA);
    await signInWithPassword(a.app, account);
    await pinDialog(a.app, { "app-lock-pin-new": "123456", "app-lock-pin-confirm": "123465" });
    expect(await a.app.text("[data-testid=app-lock-pin-error]")).toBe("两次输入的锁屏密码不一致。");
    await typeInto(a.app, "#app-lock-pin-confirm", "123456");
    const submitted = Date.now();
    await (await a.app.find("[data-testid=app-lock-pin-submit]")).click();
    await waitFor(async () => (await a.app.driver.findElements({ css: "[data-testid=app-lock-pin-dialog]" })).length === 0, 30_000, "the dialog closed");
    firstSave = { from: submitted, to: Date.now() };
    const file = path.join(profileA.env.XDG_DATA_HOME, "com.quorvale.desktop", "app-lock-credential.json");
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(statSync(path.dirname(file)).mode & 0o777).toBe(0o700);
  }, 180_000);

  it("locks the main window and a note window; five wrong PINs start a cooldown a reload keeps; the PIN unlocks both", async () => {
    const { app, main } = a;
    noteLabel = (await call<{ label: string }>(app, "open_note_window", { name: memoName })).label;
    await switchToWindow(app, main, noteLabel);
    await app.find("[data-testid=note-window]", 30_000);
    await switchToWindow(app, main, "main");
    await event(app, "desktop-lock-screen");
    await app.find("[data-testid=app-lock-screen]", 10_000);
    await app.screenshot(path.join(OUT_DIR, "app-lock-main.png"));
    await switchToWindow(app, main, noteLabel);
    expect(await (await app.find("[data-testid=app-lock-screen]", 10_000)).getAttribute("data-variant")).toBe("window");
    expect(await app.driver.findElements({ css: "[data-testid=app-lock-forgot]" })).toHaveLength(0);
    const stats = await paintedWindowStats(await windowTitled(app, "Locked note"), path.join(OUT_DIR, "app-lock-note-window.png"));
    expect(stats.colours).toBeGreaterThan(5);
    await switchToWindow(app, main, "main");

    for (let i = 0; i < 5; i++) {
      await unlockWith(app, "000000");
      // Each try derives the hash first (longer on a busy machine); the next waits for it to be answered.
      await waitFor(
        async () =>
          (await app.driver.findElements({ css: "[data-testid=app-lock-cooldown]" })).length > 0 ||
          (await (await app.find("[data-testid=app-lock-unlock]")).isEnabled()),
        30_000,
        `wrong PIN ${i + 1} answered`,
      );
    }
    expect(await app.text("[data-testid=app-lock-cooldown]", 10_000)).toMatch(/^尝试次数过多，请 (30|29) 秒后再试。$/);
    expect(await (await app.find("#app-lock-pin-input")).isEnabled()).toBe(false);
    // More than a whole second into the cooldown, so a kept one reads below 30 after the reload (whole
    // seconds are rounded up) and a restarted one would read 30.
    await new Promise((r) => setTimeout(r, 2_000));
    await app.driver.navigate().refresh();
    const after = await app.text("[data-testid=app-lock-cooldown]", 30_000);
    const seconds = Number(/请 (\d+) 秒/.exec(after)?.[1]);
    expect(seconds).toBeGreaterThan(0);
    expect(seconds).toBeLessThan(30);
    await waitFor(async () => (await app.driver.findElements({ css: "[data-testid=app-lock-cooldown]" })).length === 0, 40_000, "the cooldown over");
    await unlockWith(app, "123456");
    await waitFor(async () => !(await locked(app)), 20_000, "main unlocked");
    await switchToWindow(app, main, noteLabel);
    await waitFor(async () => !(await locked(app)), 10_000, "the note window unlocked");
    await switchToWindow(app, main, "main");
  }, 240_000);

  it("unlocks with the stand-in stopped", async () => {
    const { app } = a;
    await proxy.stop();
    try {
      await event(app, "desktop-lock-screen");
      await app.find("[data-testid=app-lock-screen]", 10_000);
      await unlockWith(app, "123456");
      await waitFor(async () => !(await locked(app)), 20_000, "unlocked offline");
    } finally {
      await proxy.start();
    }
  }, 120_000);

  it("while locked, the quick-memo hotkey, the tray and the menu bring main forward instead of the quick memo", async () => {
    const { app } = a;
    const visible = async (label: string) => (await call<{ visible?: boolean }>(app, "qv_test_window_geometry", { label })).visible === true;
    const key = (combo: string) => execFileSync("xdotool", ["key", "--clearmodifiers", combo]);
    await event(app, "desktop-lock-screen");
    await app.find("[data-testid=app-lock-screen]", 10_000);
    const ways: Array<[string, () => unknown]> = [
      ["the tray's first item", () => call(app, "qv_test_tray_activate", { label: "快速笔记" })],
      ["the tray's new-memo item", () => call(app, "qv_test_tray_activate", { label: "新建笔记" })],
      ["the menu's quick-memo toggle", () => call(app, "qv_test_toggle_quick_memo")],
      ["the quick-memo hotkey", () => key("ctrl+shift+n")],
    ];
    for (const [way, go] of ways) {
      // Main is hidden by closing it: this case is about where the quick-memo ways lead (the
      // show-or-hide hotkey has its own case in the menus file).
      await call(app, "qv_test_close_window", { label: "main" });
      await waitFor(async () => !(await visible("main")), 5_000, `main hidden before ${way}`);
      await go();
      await waitFor(() => visible("main"), 5_000, `main brought forward by ${way}`);
      expect(await visible("quick-memo"), way).toBe(false);
    }
    await unlockWith(app, "123456");
    await waitFor(async () => !(await locked(app)), 20_000, "unlocked");
    key("ctrl+shift+n");
    await waitFor(() => visible("quick-memo"), 5_000, "the quick memo once unlocked");
    await call(app, "qv_test_toggle_quick_memo");
    await waitFor(async () => !(await visible("quick-memo")), 5_000, "the quick memo hidden again");
  }, 120_000);

  it("a profile that got the PIN from the server: offline first unlock fails, throttled saves show the server's wait, removing reaches the first profile", async () => {
    const profileB = makeProfile();
    profiles.push(profileB);
    const b = await open(profileB);
    await signInWithPassword(b.app, account);
    const fileB = path.join(profileB.env.XDG_DATA_HOME, "com.quorvale.desktop", "app-lock-credential.json");
    await waitFor(() => existsSync(fileB), 30_000, "the server's PIN on the second profile");
    await waitFor(async () => (await b.app.driver.executeScript("return localStorage.getItem('quorvale-app-lock-state')")) === "unlocked", 10_000, "unlocked");
    await event(b.app, "desktop-lock-screen");
    await b.app.find("[data-testid=app-lock-screen]", 10_000);
    await proxy.stop();
    try {
      await unlockWith(b.app, "123456");
      expect(await b.app.text("[data-testid=app-lock-notice]", 30_000)).toBe("无法连接服务器，请检查网络");
    } finally {
      await proxy.start();
    }
    await unlockWith(b.app, "123456");
    await waitFor(async () => !(await locked(b.app)), 30_000, "unlocked online");

    // One save so far (the first profile's); the stand-in allows three in its window.
    for (let i = 0; i < 2; i++) {
      await pinDialog(b.app, { "app-lock-pin-old": "123456", "app-lock-pin-new": "123456", "app-lock-pin-confirm": "123456" });
      await waitFor(async () => (await b.app.driver.findElements({ css: "[data-testid=app-lock-pin-dialog]" })).length === 0, 30_000, "saved");
    }
    const asked = Date.now();
    await pinDialog(b.app, { "app-lock-pin-old": "123456", "app-lock-pin-new": "123456", "app-lock-pin-confirm": "123456" });
    const throttled = await b.app.text("[data-testid=app-lock-pin-error]", 30_000);
    const answered = Date.now();
    const wait = Number(/请 (\d+) 秒后再试/.exec(throttled)?.[1]);
    // The server's own wait: what is left of the window opened by the first save (rounding aside).
    expect(wait).toBeGreaterThanOrEqual(Math.floor(600 - (answered - firstSave.from) / 1000) - 1);
    expect(wait).toBeLessThanOrEqual(Math.ceil(600 - (asked - firstSave.to) / 1000) + 1);

    await b.app.driver.navigate().refresh();
    await b.app.find("[data-testid=sidebar]", 60_000);
    await event(b.app, "open-setting-panel-app-lock");
    await clickSteady(b.app, "[data-testid=app-lock-remove-row]");
    await typeInto(b.app, "#app-lock-pin-old", "123456");
    await (await b.app.find("[data-testid=app-lock-pin-submit]")).click();
    await waitFor(() => !existsSync(fileB), 30_000, "the PIN removed on the second profile");

    // The first profile's next start finds the PIN gone on the server.
    const fileA = path.join(profileA.env.XDG_DATA_HOME, "com.quorvale.desktop", "app-lock-credential.json");
    expect(existsSync(fileA)).toBe(true);
    await a.app.close();
    sessions.splice(sessions.indexOf(a.app), 1);
    a = await open(profileA);
    await a.app.find("[data-testid=sidebar]", 60_000);
    await waitFor(() => !existsSync(fileA), 30_000, "the first profile's record gone");
    await waitFor(
      async () => (await a.app.driver.executeScript("return localStorage.getItem('quorvale-app-lock-state')")) === null,
      10_000,
      "the first profile's lock state gone",
    );
  }, 300_000);
});
