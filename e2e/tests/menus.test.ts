// The menu bars in the real shell: main shows the model its page sends, a pick reaches the page as a
// "menu-action" and the bar follows the page's state; a note window's bar disables what is main's;
// a menu key fires once, through the menu; the shell's own actions and the quit item take the quit
// handshake (Ctrl+Q included).
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, makeProfile, signInWithPassword, spawnShell, startDriverSession, switchToWindow, visibleWindowsOf, windowName, waitFor, waitForExit, type DriverSession, type Profile, closeAll } from "../src/harness";

interface BarEntry {
  label?: string;
  kind?: "separator";
  enabled?: boolean;
  id?: string;
  role?: string;
  accel?: string;
  checked?: boolean;
  sub?: BarEntry[];
}

let server: RunningServer;
let dataDir: string;
let account: Account;
let profile: Profile;
let app: DriverSession;
let mainHandle: string;

async function call<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const r = await app.invoke(cmd, args);
  if (r.err !== undefined) throw new Error(`${cmd}: ${r.err}`);
  return r.ok as T;
}

const bar = (label: string) => call<BarEntry[] | null>("qv_test_menu_bar", { label });
const pick = (label: string, path: string[]) => call<boolean>("qv_test_menu_activate", { label, path });

function entry(entries: BarEntry[] | null, path: string[]): BarEntry | undefined {
  let list = entries ?? [];
  let found: BarEntry | undefined;
  for (const label of path) {
    found = list.find((e) => e.label === label);
    if (!found) return undefined;
    list = found.sub ?? [];
  }
  return found;
}

const switchTo = (label: string) => switchToWindow(app, mainHandle, label);

const visible = async (label: string) => (await call<{ visible?: boolean }>("qv_test_window_geometry", { label })).visible === true;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-menus-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  account = await createAccount(server.url);
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().setTimeouts({ script: 60_000 });
  mainHandle = await app.driver.getWindowHandle();
}, 120_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

describe("menu bars", () => {
  it("main shows the default bar, then its page's model; a pick reaches the page and the bar follows", async () => {
    await app.find("[data-testid=page-sign-in]", 60_000);
    // Signed out the layout has not sent a model: the default bar, the roles without an entry here left out.
    const first = await bar("main");
    expect(first?.map((e) => e.label)).toEqual(["quorvale", "文件", "编辑", "显示", "窗口", "帮助"]);
    expect(entry(first, ["quorvale"])?.sub?.map((e) => e.label ?? e.kind)).toEqual([
      "关于 quorvale",
      "separator",
      "设置…",
      "separator",
      "隐藏 quorvale",
      "separator",
      "退出 quorvale",
    ]);
    expect(entry(first, ["quorvale", "退出 quorvale"])?.accel).toBe("<Primary>q");
    expect(entry(first, ["文件", "新建语音速记"])?.accel).toBe("<Primary><Alt>v");
    expect(entry(first, ["显示", "进入全屏幕"])?.accel).toBe("F11");
    // Edit roles leave the editors their keys.
    expect(entry(first, ["编辑", "粘贴"])?.accel).toBeUndefined();

    await signInWithPassword(app, account);

    await waitFor(async () => entry(await bar("main"), ["格式"]) !== undefined, 20_000, "the page's model in main's bar");
    const page = await bar("main");
    expect(page?.map((e) => e.label)).toEqual(["quorvale", "文件", "编辑", "格式", "显示", "AI", "窗口", "帮助"]);
    expect(entry(page, ["显示", "隐藏边栏"])).toMatchObject({ enabled: true, id: "menu:toggle-sidebar", accel: "<Primary>backslash" });
    expect(entry(page, ["显示", "外观", "跟随系统"])?.checked).toBe(true);
    execFileSync("import", ["-window", "root", path.join(OUT_DIR, "menus-main-bar.png")]);

    expect(await app.driver.executeScript("return document.querySelector('[data-testid=sidebar]').getAttribute('aria-hidden')")).toBe("false");
    expect(await pick("main", ["显示", "隐藏边栏"])).toBe(true);
    await waitFor(
      () => app.driver.executeScript<boolean>("return document.querySelector('[data-testid=sidebar]').getAttribute('aria-hidden') === 'true'"),
      5_000,
      "the sidebar collapsed",
    );
    await waitFor(async () => entry(await bar("main"), ["显示", "显示边栏"])?.enabled === true, 5_000, "the entry reading 显示边栏");
    expect(await pick("main", ["显示", "显示边栏"])).toBe(true);
    await waitFor(async () => entry(await bar("main"), ["显示", "隐藏边栏"]) !== undefined, 5_000, "the entry reading 隐藏边栏 again");
  }, 180_000);

  it("a note window's bar is its own page's: main's entries disabled", async () => {
    const client = directClient(server.url, await signIn(server.url, account));
    const memo = await client.createMemo({ memo: { content: "Menu memo" } });
    const label = (await call<{ label: string }>("open_note_window", { name: memo.name })).label;
    // Main's model first, then the window's own, where the sidebar entry is main's alone.
    await waitFor(async () => entry(await bar(label), ["显示", "隐藏边栏"])?.enabled === false, 30_000, "the note window's own model");
    expect(entry(await bar(label), ["格式", "文本", "粗体"])).toBeDefined();
    // The quick-memo window carries none.
    expect(await bar("quick-memo")).toBeNull();
    await switchTo(label);
    await app.driver.executeScript("setTimeout(() => window.__QV_BRIDGE__.invoke('close_note_window'), 100)");
    await switchTo("main");
    const exists = async () => (await call<{ exists: boolean }>("qv_test_window_geometry", { label })).exists;
    await waitFor(async () => !(await exists()), 10_000, "the note window gone");
  }, 120_000);

  it("a menu key fires once, through the menu", async () => {
    await waitFor(() => app.driver.executeScript<boolean>("return !!window.__QV_COMPOSER_PROBE__"), 30_000, "the composer probe");
    await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.mount({})");
    await waitFor(() => app.driver.executeScript<boolean>("return window.__QV_COMPOSER_PROBE__.editorText() !== null"), 30_000, "the probe editor");
    await app.driver.executeScript(
      `const el = document.querySelector('[data-testid=probe-composer] .cm-content'); el.focus();
       document.execCommand('insertText', false, 'word'); document.execCommand('selectAll');`,
    );
    await waitFor(() => app.driver.executeScript<boolean>("return window.__QV_COMPOSER_PROBE__.editorText() === 'word'"), 5_000, "the typed word");
    await waitFor(async () => entry(await bar("main"), ["格式", "文本", "粗体"])?.enabled === true, 10_000, "bold enabled");
    const pid = await call<number>("qv_test_pid");
    // The key must go to main: the shell has other mapped X windows (menus, the other windows).
    const isMain = (id: string) => {
      try {
        return windowName(id) === "quorvale";
      } catch {
        return false; // a window without a name
      }
    };
    const main = await waitFor(() => visibleWindowsOf(pid).find(isMain), 10_000, "the main window");
    execFileSync("xdotool", ["windowfocus", "--sync", main]);
    // Select again once main has the focus: moving the focus between windows may leave the editor's selection empty.
    await app.driver.executeScript("document.querySelector('[data-testid=probe-composer] .cm-content').focus(); document.execCommand('selectAll');");
    await waitFor(() => app.driver.executeScript<boolean>("return String(getSelection()) === 'word'"), 5_000, "the word selected");
    await app.driver.executeScript("window.__heard = []; window.addEventListener('menu-action', (e) => window.__heard.push(e.detail.action))");
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+b"]);
    await waitFor(() => app.driver.executeScript<boolean>("return window.__QV_COMPOSER_PROBE__.editorText() === '**word**'"), 5_000, "bold once");
    await new Promise((r) => setTimeout(r, 300));
    expect(await app.driver.executeScript("return window.__QV_COMPOSER_PROBE__.editorText()")).toBe("**word**");
    // The key went to the menu, which handed the page one action.
    expect(await app.driver.executeScript("return window.__heard")).toEqual(["editor.bold"]);
    await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.unmount && window.__QV_COMPOSER_PROBE__.unmount()");
  }, 120_000);

  it("the window menu shows, then hides the quick-memo window", async () => {
    expect(await visible("quick-memo")).toBe(false);
    expect(await pick("main", ["窗口", "显示快速笔记小窗"])).toBe(true);
    await waitFor(() => visible("quick-memo"), 5_000, "the quick memo shown");
    await waitFor(async () => entry(await bar("main"), ["窗口", "隐藏快速笔记小窗"]) !== undefined, 5_000, "the entry reading 隐藏");
    expect(await pick("main", ["窗口", "隐藏快速笔记小窗"])).toBe(true);
    await waitFor(async () => !(await visible("quick-memo")), 5_000, "the quick memo hidden");
  }, 60_000);

  it("global hotkeys: show or hide main, the quick memo, the app lock once per page", async () => {
    const key = (combo: string) => execFileSync("xdotool", ["key", "--clearmodifiers", combo]);
    expect(await visible("main")).toBe(true);
    key("ctrl+shift+o");
    await waitFor(async () => !(await visible("main")), 5_000, "main hidden by its hotkey");
    key("ctrl+shift+o");
    await waitFor(() => visible("main"), 5_000, "main shown by its hotkey");

    // Signed in: the quick memo. Turned off with "": the key does nothing; then back on.
    key("ctrl+shift+n");
    await waitFor(() => visible("quick-memo"), 5_000, "the quick memo shown by its hotkey");
    await call("qv_test_toggle_quick_memo");
    // Moved to a combination no menu has (Ctrl+Shift+N is also the page's own menu key), then off.
    expect(await call("sync_quick_memo_global_shortcut", { accelerator: "CommandOrControl+Shift+J" })).toBeNull();
    key("ctrl+shift+j");
    await waitFor(() => visible("quick-memo"), 5_000, "the quick memo shown by its new hotkey");
    await call("qv_test_toggle_quick_memo");
    expect(await call("sync_quick_memo_global_shortcut", { accelerator: "" })).toBeNull();
    key("ctrl+shift+j");
    await new Promise((r) => setTimeout(r, 700));
    expect(await visible("quick-memo")).toBe(false);
    expect(await call("sync_quick_memo_global_shortcut", { accelerator: " CommandOrControl+Shift+N " })).toBeNull();

    // The app lock reaches every page once.
    const client = directClient(server.url, await signIn(server.url, account));
    const memo = await client.createMemo({ memo: { content: "Lock memo" } });
    const label = (await call<{ label: string }>("open_note_window", { name: memo.name })).label;
    const count = "window.__locks = 0; window.addEventListener('qv-native-event', (e) => { if (e.detail && e.detail.event === 'app-lock-shortcut') window.__locks++; });";
    await switchTo(label);
    await app.driver.executeScript(count);
    await switchTo("main");
    await app.driver.executeScript(count);
    key("ctrl+shift+l");
    await waitFor(() => app.driver.executeScript<boolean>("return window.__locks === 1"), 5_000, "the lock event in main");
    await switchTo(label);
    await waitFor(() => app.driver.executeScript<boolean>("return window.__locks === 1"), 5_000, "the lock event in the note window");
    await new Promise((r) => setTimeout(r, 500));
    expect(await app.driver.executeScript("return window.__locks")).toBe(1);
    await app.driver.executeScript("setTimeout(() => window.__QV_BRIDGE__.invoke('close_note_window'), 100)");
    await switchTo("main");

    // A second program (another profile) cannot have the combinations this one holds: it warns and runs on.
    const other = makeProfile();
    const second = spawnShell(other, { env: { QV_TEST_API_BASE: server.url } });
    try {
      await second.waitForLine(/CmdOrCtrl\+Shift\+O global shortcut unavailable/, 30_000);
      await second.waitForLine(/quick memo global shortcut unavailable/, 5_000);
      await second.waitForLine(/app lock global shortcut unavailable/, 5_000);
    } finally {
      await second.stop();
      other.dispose();
    }
  }, 120_000);

  it("a second launch's memo link shows main on that memo, in the real layout", async () => {
    // The hand-over itself (desktop entry, socket) is the shell file's; here the real root layout hears it.
    const client = directClient(server.url, await signIn(server.url, account));
    const memo = await client.createMemo({ memo: { content: "Deep link memo" } });
    const uid = memo.name.replace(/^memos\//, "");
    await switchTo("main");
    expect(await pick("main", ["quorvale", "隐藏 quorvale"])).toBe(true);
    await waitFor(async () => !(await visible("main")), 5_000, "main hidden");

    await call("qv_test_route_links", { links: ["quorvale://todo", `quorvale://memo/${uid}`] });
    await waitFor(() => visible("main"), 10_000, "main shown by the link");
    await waitFor(
      () => app.driver.executeScript<boolean>(`return location.hash.includes("/memos/${uid}")`),
      10_000,
      "the memo's page in the address",
    );
    // The memo's own page (its detail view comes with the desktop workspace).
    await app.find("[data-testid=page-memo-detail]", 20_000);
  }, 60_000);

  it("the quit item takes the quit handshake", async () => {
    const pid = await call<number>("qv_test_pid");
    const sent = performance.now();
    await pick("main", ["quorvale", "退出 quorvale"]).catch(() => false);
    await waitForExit(pid);
    // Held for the pages, released by the watchdog (the quick-memo window never answers).
    expect(performance.now() - sent).toBeGreaterThanOrEqual(1_150);
    await app.close();
  }, 60_000);
});

describe("Ctrl+Q", () => {
  it("sends the exit flush once and exits 0", async () => {
    const p = makeProfile();
    const shell = spawnShell(p, { env: { QV_TEST_API_BASE: server.url } });
    try {
      await waitFor(() => visibleWindowsOf(shell.pid).length > 0 || undefined, 30_000, "the main window shown");
      // The page is up (it answers the flush) once its gate has run.
      await shell.waitForLine(/\[webview-gate\]/, 30_000);
      await new Promise((r) => setTimeout(r, 1_000));
      const main = visibleWindowsOf(shell.pid)[0];
      execFileSync("xdotool", ["windowfocus", "--sync", main]);
      execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+q"]);
      expect(await shell.exited).toBe(0);
      const seen = shell.lines.filter((l) => l.startsWith("[test] app-exit-flush sent") || l.startsWith("[test] finish_app_quit"));
      expect(seen).toEqual(["[test] app-exit-flush sent", "[test] finish_app_quit from main"]);
    } finally {
      await shell.stop();
      p.dispose();
    }
  }, 60_000);
});

describe("the tray", () => {
  const host = path.join(path.dirname(process.env.QV_BINARY ?? path.join(__dirname, "../../build-test/quorvale")), "fake_tray_host");

  it("shows four items; 退出 twice flushes once and exits 0", async () => {
    const p = makeProfile();
    const shell = spawnShell(p, {
      env: { QV_TEST_API_BASE: server.url },
      wrapper: ["dbus-run-session", "--", host, "--click", "退出", "--times", "2", "--"],
    });
    try {
      expect(await shell.exited).toBe(0);
      expect(shell.lines.filter((l) => l.startsWith("[tray-host] item: ")).map((l) => l.slice(18))).toEqual([
        "快速笔记",
        "新建笔记",
        "打开应用",
        "退出",
      ]);
      expect(shell.lines.filter((l) => l.includes("[test] app-exit-flush sent"))).toHaveLength(1);
      expect(shell.lines.some((l) => l.includes("no tray host"))).toBe(false);
    } finally {
      await shell.stop();
      p.dispose();
    }
  }, 60_000);

  it("without a tray host: one warning, and the app runs", async () => {
    const p = makeProfile();
    const shell = spawnShell(p, { env: { QV_TEST_API_BASE: server.url }, wrapper: ["dbus-run-session", "--", host, "--none", "--"] });
    try {
      await shell.waitForLine(/no tray host/, 30_000);
      await new Promise((r) => setTimeout(r, 1_000));
      expect(shell.lines.filter((l) => l.includes("no tray host"))).toHaveLength(1);
      expect(shell.proc.exitCode).toBeNull();
    } finally {
      await shell.stop();
      p.dispose();
    }
  }, 60_000);
});
