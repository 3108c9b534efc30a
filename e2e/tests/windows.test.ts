// The quick-memo and note windows in the real shell against the stand-in server: the quick memo asks for a
// sign-in until the main window has one, drops down under the pointer, remembers where it was dragged and
// hides after a save unless pinned; note windows open once per memo, take their title from the memo, close
// through their page, and keep text typed just before closing; a SIGTERM flushes every window once.
import { mkdtempSync, readFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, allWindowsOf, makeProfile, paintedWindowStats, signInWithPassword, startDriverSession, switchToWindow, waitFor, waitForExit, windowName, type DriverSession, type Profile, closeAll } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

let server: RunningServer;
let dataDir: string;
let account: Account;
let proxy: ForwardingProxy;
let profile: Profile;
let app: DriverSession;
let mainHandle: string;

interface WindowGeometry {
  exists: boolean;
  visible?: boolean;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  title?: string;
}

async function call<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const r = await app.invoke(cmd, args);
  if (r.err !== undefined) throw new Error(`${cmd}: ${r.err}`);
  return r.ok as T;
}

const geometry = (label: string) => call<WindowGeometry>("qv_test_window_geometry", { label });

/** The X window of the shell titled `title`. */
async function windowTitled(title: string): Promise<string> {
  const pid = await call<number>("qv_test_pid");
  const named = (id: string) => {
    try {
      return windowName(id) === title;
    } catch {
      return false; // a window without a name
    }
  };
  return waitFor(() => allWindowsOf(pid).find(named), 5_000, `a window titled ${title}`);
}

/**
 * The window titled `title`, raised and captured through X, shows a page and not a blank or black view.
 * (The driver's own capture waits for a compositing frame, which windows drawn without one never give.)
 */
async function expectPainted(title: string, file: string): Promise<void> {
  const stats = await paintedWindowStats(await windowTitled(title), path.join(OUT_DIR, file));
  expect(stats.colours, title).toBeGreaterThan(20);
  expect(stats.dominantShare, title).toBeLessThan(0.999);
}

/** Switches the driver to the window labelled `label` (the main window's handle when it is "main"). */
async function switchTo(label: string, timeoutMs = 20_000): Promise<void> {
  await switchToWindow(app, mainHandle, label, timeoutMs);
}

async function click(css: string, timeoutMs = 30_000): Promise<void> {
  await (await app.find(css, timeoutMs)).click();
}

async function signInMain(): Promise<void> {
  await signInWithPassword(app, account, { english: true });
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-windows-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  account = await createAccount(server.url);
  proxy = new ForwardingProxy(server.url);
  await proxy.start();
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base } });
  await app.driver.manage().setTimeouts({ script: 60_000 });
  mainHandle = await app.driver.getWindowHandle();
}, 120_000);

afterAll(() => closeAll({ app, profile, proxy, server, dataDir }));

describe("the quick-memo window", () => {
  it("signed out: the icon shows the main window; the quick memo asks for a sign-in, then follows it", async () => {
    await app.find("[data-testid=page-sign-in]", 60_000);
    expect(await geometry("quick-memo")).toMatchObject({ exists: true, visible: false });
    await call("qv_test_close_window", { label: "main" });
    await waitFor(async () => (await geometry("main")).visible === false, 5_000, "main hidden");
    await call("qv_test_open_quick_memo_or_main");
    await waitFor(async () => (await geometry("main")).visible === true, 5_000, "main shown");
    expect((await geometry("quick-memo")).visible).toBe(false);

    await call("qv_test_show_quick_memo");
    expect((await geometry("quick-memo")).visible).toBe(true);
    await switchTo("quick-memo");
    expect(await app.text("[data-testid=quick-memo-signed-out]", 30_000)).toBe("请先在主窗口登录");
    await expectPainted("快速笔记", "quick-memo-signed-out.png");

    await switchTo("main");
    await signInMain();
    // The user goes back to the quick memo: it gains the focus (away and back, as no window manager
    // moves the focus here).
    await call("qv_test_toggle_quick_memo");
    expect((await geometry("quick-memo")).visible).toBe(false);
    await call("qv_test_show_quick_memo");
    await switchTo("quick-memo");
    await app.find("[data-testid=quick-memo] [data-testid=memo-composer] .cm-content", 30_000);
    await expectPainted("快速笔记", "quick-memo-signed-in.png");
    await switchTo("main");
  }, 180_000);

  it("drops down under the pointer, then opens where the user dragged it", async () => {
    await call("qv_test_close_window", { label: "quick-memo" });
    execFileSync("xdotool", ["mousemove", "700", "300"]);
    await call("qv_test_show_quick_memo");
    // Centred 8 points below the pointer (no window manager here: the frame is the window).
    await waitFor(async () => {
      const g = await geometry("quick-memo");
      return g.visible && g.x === 700 - 240 && g.y === 308;
    }, 5_000, "the window under the pointer");

    const id = execFileSync("xdotool", ["search", "--name", "^快速笔记$"], { encoding: "utf8" }).trim().split(/\s+/)[0];
    execFileSync("xdotool", ["windowmove", id, "200", "150"]);
    await waitFor(async () => (await geometry("quick-memo")).x === 200, 5_000, "the drag");
    await call("qv_test_close_window", { label: "quick-memo" });
    expect((await geometry("quick-memo")).visible).toBe(false);
    const file = path.join(profile.env.XDG_DATA_HOME, "com.quorvale.desktop", "quick-memo-position.json");
    expect(readFileSync(file, "utf8")).toBe('{"x":200,"y":150}');

    execFileSync("xdotool", ["mousemove", "1200", "700"]);
    await call("qv_test_show_quick_memo");
    await waitFor(async () => {
      const g = await geometry("quick-memo");
      return g.visible && g.x === 200 && g.y === 150;
    }, 5_000, "the dragged place");
  }, 60_000);

  it("hides after a save unless pinned; pinned, it stays with an empty composer", async () => {
    const editor = "[data-testid=quick-memo] [data-testid=memo-composer] .cm-content";
    const type = async (text: string) => {
      await click(editor);
      await app.driver.actions({ async: true }).sendKeys(text).perform();
      await waitFor(async () => (await app.text(editor)).includes(text), 5_000, "the typed text");
    };
    await call("qv_test_show_quick_memo");
    await switchTo("quick-memo");
    await type("Quick thought one");
    await click("[data-testid=quick-memo] [data-testid=composer-send]");
    await waitFor(async () => (await geometry("quick-memo")).visible === false, 10_000, "hidden after the save");

    await call("qv_test_show_quick_memo");
    expect(await app.text(editor)).toBe("");
    await click("[data-testid=quick-memo-pin]");
    expect(await (await app.find("[data-testid=quick-memo-pin]")).getAttribute("aria-pressed")).toBe("true");
    expect(await app.driver.executeScript("return localStorage.getItem('quick-memo:always-on-top')")).toBe("1");
    await type("Quick thought two");
    // The first save's toast may still cover the send button: the keyboard sends as well.
    await app.driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    await waitFor(async () => (await app.text(editor)) === "", 10_000, "a fresh composer");
    expect((await geometry("quick-memo")).visible).toBe(true);
    await expectPainted("快速笔记", "quick-memo-pinned.png");
    await click("[data-testid=quick-memo-pin]");
    await click("[data-testid=quick-memo-close]");
    await waitFor(async () => (await geometry("quick-memo")).visible === false, 5_000, "hidden by its close button");
    await switchTo("main");

    // Both memos are in the local store, where the main window's sync cycle picks them up.
    await waitFor(
      async () => {
        const rows = await app.driver.executeAsyncScript<{ content: string; sync_status: string }[]>(
          "const done = arguments[0]; window.__QV_SYNC_PROBE__.rows().then(done, () => done([]))",
        );
        const texts = rows.map((r) => r.content);
        return texts.includes("Quick thought one") && texts.includes("Quick thought two");
      },
      20_000,
      "both quick memos in the local store",
    );
  }, 120_000);
});

describe("note windows", () => {
  let trip: string;
  let long: string;

  beforeAll(async () => {
    const client = directClient(server.url, await signIn(server.url, account));
    trip = (await client.createMemo({ memo: { content: "# Trip plan\n\nPack the tent." } })).name;
    long = (await client.createMemo({ memo: { content: `${"word ".repeat(16)}end` } })).name;
  });

  it("opens one window per memo, titled from the memo, cascaded from the opener", async () => {
    await switchTo("main");
    const first = await call<{ label: string; title: string }>("open_note_window", { name: trip });
    const uid = trip.replace("memos/", "");
    expect(first).toEqual({ label: `note-window-${uid}`, title: "笔记" });
    await waitFor(async () => (await geometry(first.label)).title === "Trip plan", 30_000, "the title from the heading");
    const shown = await geometry(first.label);
    expect(shown).toMatchObject({ visible: true, width: 1014, height: 722 });
    const main = await geometry("main");
    expect([shown.x, shown.y]).toEqual([main.x! + 36, main.y! + 34]);

    // Again, by the bare uid: the same window, with its current title.
    expect(await call("open_note_window", { name: uid })).toEqual({ label: first.label, title: "Trip plan" });
    expect(await call("list_note_windows")).toEqual([{ label: first.label, title: "Trip plan" }]);

    const second = await call<{ label: string }>("open_note_window", { name: long });
    const cut = `${"word ".repeat(12)}`.trim().padEnd(60, " ").slice(0, 60) + "…";
    await waitFor(async () => (await geometry(second.label)).title === cut, 30_000, "the cut title");
    const g2 = await geometry(second.label);
    expect([g2.x, g2.y]).toEqual([main.x! + 72, main.y! + 68]);

    // Each window draws its page, as the user sees it once it is in front (the first, covered by the second, too).
    await expectPainted("Trip plan", "note-window.png");
    await expectPainted(cut, "note-window-second.png");

    await switchTo(first.label);
    await app.find("[data-testid=note-window]", 30_000);
    await switchTo("main");
  }, 120_000);

  it("refuses bad names and callers", async () => {
    await switchTo("main");
    const err = async (cmd: string, args: Record<string, unknown> = {}) => (await app.invoke(cmd, args)).err;
    expect(await err("close_note_window")).toBe('not a note window: "main"');
    expect(await err("reveal_note_window")).toBe('not a note window: "main"');
    expect(await err("update_note_window_title", { title: "x" })).toBe('not a note window: "main"');
    expect(await err("open_note_window", { name: "memos/a_b" })).toBe('invalid note uid: "a_b"');
    expect(await err("open_note_window", { name: "-a" })).toBe('invalid note uid: "-a"');
    expect(await err("open_note_window", { name: "memos/" })).toBe('invalid note uid: ""');
  });

  it("a window the user closes leaves the list; its page writes the draft typed just before", async () => {
    const labels = (await call<{ label: string }[]>("list_note_windows")).map((i) => i.label);
    const label = `note-window-${trip.replace("memos/", "")}`;
    expect(labels).toContain(label);
    await switchTo(label);
    await waitFor(() => app.driver.executeScript<boolean>("return !!window.__QV_COMPOSER_PROBE__"), 30_000, "the composer probe");
    await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.mount({ memoName: arguments[0] })", trip);
    await app.find("[data-testid=probe-composer] .cm-content", 30_000); // the probe renders on a later frame
    // Focus rather than click: WebDriver may refuse a click on a window that is still settling.
    await app.driver.executeScript(
      "const el = document.querySelector('[data-testid=probe-composer] .cm-content'); el.scrollIntoView({ block: 'center' }); el.focus();",
    );
    await app.driver.actions({ async: true }).keyDown(Key.CONTROL).keyDown(Key.END).keyUp(Key.END).keyUp(Key.CONTROL).perform();
    await app.driver.actions({ async: true }).sendKeys(" Bring water.").perform();
    await new Promise((r) => setTimeout(r, 200));
    await switchTo("main");
    await call("qv_test_close_window", { label });
    await waitFor(async () => !(await geometry(label)).exists, 10_000, "the window gone");
    expect((await call<{ label: string }[]>("list_note_windows")).map((i) => i.label)).not.toContain(label);
    const key = await app.driver.executeScript<string>("return window.__QV_COMPOSER_PROBE__.memoDraftKey(arguments[0], arguments[1])", account.user, trip);
    const draft = await app.driver.executeScript<string | null>("return localStorage.getItem(arguments[0])", key);
    expect(draft).toContain("Pack the tent. Bring water.");
  }, 90_000);

  it("a window whose page closes it goes, whether it was shown or never shown", async () => {
    const shown = `note-window-${long.replace("memos/", "")}`;
    // A page closing its window before it was ever shown (a signed-out note window does): the window was
    // never mapped, which the window manager's close road ignores.
    const hidden = "note-window-never-shown";
    await switchTo("main");
    await call("qv_test_open_window", { label: hidden });
    expect(await geometry(shown)).toMatchObject({ exists: true, visible: true });
    expect(await geometry(hidden)).toMatchObject({ exists: true, visible: false });
    for (const label of [shown, hidden]) {
      await switchTo(label);
      // After the script has answered: a page that is gone cannot answer the driver.
      await app.driver.executeScript("setTimeout(() => window.__QV_BRIDGE__.invoke('close_note_window'), 100)");
      await switchTo("main");
      await waitFor(async () => !(await geometry(label)).exists, 10_000, `${label} gone`);
    }
    expect((await call<{ label: string }[]>("list_note_windows")).map((i) => i.label)).not.toContain(shown);
    // Nothing shows them again later.
    await new Promise((r) => setTimeout(r, 1_000));
    for (const label of [shown, hidden]) expect((await geometry(label)).exists).toBe(false);
  }, 90_000);
});

describe("quitting with unsaved text", () => {
  let inMain: string;
  let inNote: string;

  const row = (name: string) =>
    app.driver.executeAsyncScript<{ content: string } | null>(
      "const done = arguments[arguments.length - 1]; window.__QV_SYNC_PROBE__.row(arguments[0]).then(done, () => done(null))",
      name,
    );

  async function typeInProbe(name: string, text: string): Promise<void> {
    await waitFor(() => app.driver.executeScript<boolean>("return !!window.__QV_COMPOSER_PROBE__"), 30_000, "the composer probe");
    await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.mount({ memoName: arguments[0], autosaveOnly: true })", name);
    await waitFor(
      () => app.driver.executeScript<boolean>("return window.__QV_COMPOSER_PROBE__.editorText() !== null && window.__QV_COMPOSER_PROBE__.editorText().length > 0"),
      30_000,
      "the memo in the editor",
    );
    // Focus rather than click: WebDriver may refuse a click on a window that is still settling.
    await app.driver.executeScript(
      "const el = document.querySelector('[data-testid=probe-composer] .cm-content'); el.scrollIntoView({ block: 'center' }); el.focus();",
    );
    await app.driver.actions({ async: true }).keyDown(Key.CONTROL).keyDown(Key.END).keyUp(Key.END).keyUp(Key.CONTROL).perform();
    await app.driver.actions({ async: true }).sendKeys(text).perform();
  }

  /** Ends the shell by `how`; resolves with the time until its process was gone. */
  async function quit(how: () => Promise<void>): Promise<number> {
    const pid = await call<number>("qv_test_pid");
    const sent = performance.now();
    await how();
    await waitForExit(pid);
    const took = performance.now() - sent;
    await app.close();
    return took;
  }

  async function reopen(): Promise<void> {
    app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base } });
    await app.driver.manage().setTimeouts({ script: 60_000 });
    mainHandle = await app.driver.getWindowHandle();
    await app.find("[data-testid=sidebar]", 60_000);
    await waitFor(() => app.driver.executeScript<boolean>("return !!window.__QV_SYNC_PROBE__"), 60_000, "the sync probe");
  }

  beforeAll(async () => {
    const client = directClient(server.url, await signIn(server.url, account));
    inMain = (await client.createMemo({ memo: { content: "Main memo" } })).name;
    inNote = (await client.createMemo({ memo: { content: "Note memo" } })).name;
  });

  it("SIGTERM: the main window and a note window both keep their last keys; the watchdog ends it", async () => {
    await switchTo("main");
    await waitFor(async () => (await row(inMain)) !== null && (await row(inNote)) !== null, 40_000, "both memos in the mirror");
    const label = (await call<{ label: string }>("open_note_window", { name: inNote })).label;
    await switchTo(label);
    await typeInProbe(inNote, " typed in a note window");
    await switchTo("main");
    await typeInProbe(inMain, " typed in main");
    const took = await quit(async () => {
      process.kill(await call<number>("qv_test_pid"), "SIGTERM");
    });
    // Held for the pages, released by the watchdog (the quick-memo window never answers).
    expect(took).toBeGreaterThanOrEqual(1_150);
    expect(took).toBeLessThan(4_000);

    await reopen();
    expect((await row(inMain))?.content).toBe("Main memo typed in main");
    expect((await row(inNote))?.content).toBe("Note memo typed in a note window");
  }, 180_000);

  it("the page's own exit goes the same way; the quick memo opens where it was dragged, after a restart", async () => {
    await typeInProbe(inMain, " again");
    const took = await quit(async () => {
      await app.driver.executeScript("window.__QV_BRIDGE__.invoke('plugin:process|exit', { code: 0 })");
    });
    expect(took).toBeGreaterThanOrEqual(1_150);
    expect(took).toBeLessThan(4_000);

    await reopen();
    expect((await row(inMain))?.content).toBe("Main memo typed in main again");
    execFileSync("xdotool", ["mousemove", "900", "600"]);
    await call("qv_test_show_quick_memo");
    expect(await geometry("quick-memo")).toMatchObject({ visible: true, x: 200, y: 150 });
  }, 180_000);
});
