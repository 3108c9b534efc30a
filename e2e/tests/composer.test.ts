// The composer in the real shell against the stand-in server: a memo written on the home page is saved to
// the local database and reaches the server; an existing memo saves itself while the user types; a quit in
// the middle of typing loses nothing; an edit made elsewhere meanwhile ends up merged into the editor; and a
// memo written while the server is unreachable reaches it once it is back. Existing memos are opened through
// the composer probe that test builds install (the pages that host them belong to other parts of the app).
import { mkdtempSync, readdirSync, readFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { Code } from "@connectrpc/connect";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, callProbe, makeProfile, startDriverSession, waitFor, waitForExit, type DriverSession, type Profile, signInWithPassword, closeAll } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

let server: RunningServer;
let dataDir: string;
let account: Account;
let proxy: ForwardingProxy;
let profile: Profile;
let app: DriverSession;

interface Row {
  name: string;
  content: string;
  sync_status: string;
}

const inPage = <T>(global: string, method: string, ...args: unknown[]) => callProbe<T>(app, global, method, ...args);

const store = <T>(method: string, ...args: unknown[]) => inPage<T>("__QV_SYNC_PROBE__", method, ...args);
const composer = <T>(method: string, ...args: unknown[]) => inPage<T>("__QV_COMPOSER_PROBE__", method, ...args);
const row = (name: string) => store<Row | null>("row", name);
const frames = () => app.driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");

async function direct() {
  return directClient(server.url, await signIn(server.url, account));
}

async function serverContent(name: string): Promise<string | null> {
  try {
    return (await (await direct()).getMemo({ name })).content;
  } catch (e) {
    if ((e as { code?: Code }).code === Code.NotFound) return null;
    throw e;
  }
}

async function waitForServer(name: string, content: string, timeoutMs: number): Promise<number> {
  await waitFor(async () => (await serverContent(name)) === content, timeoutMs, `the server to hold ${JSON.stringify(content)}`);
  return Date.now();
}

/** A memo written on the server and present in the app's mirror. */
async function serverMemo(content: string): Promise<string> {
  const memo = await (await direct()).createMemo({ memo: { content } });
  expect(await store<number | null>("waitForContent", memo.name, content, 40_000)).not.toBeNull();
  return memo.name;
}

async function click(css: string): Promise<void> {
  await (await app.find(css, 30_000)).click();
}

async function typeInto(editorCss: string, ...keys: string[]): Promise<void> {
  await click(`${editorCss} .cm-content`);
  await app.driver.actions({ async: true }).keyDown(Key.CONTROL).keyDown(Key.END).keyUp(Key.END).keyUp(Key.CONTROL).perform();
  for (const k of keys) await app.driver.actions({ async: true }).sendKeys(k).perform();
  await frames();
}

const homeEditor = "[data-testid=memo-composer]:not([data-memo])";
const probeEditor = "[data-testid=probe-composer]";

async function openApp(): Promise<void> {
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base } });
  await app.driver.manage().setTimeouts({ script: 120_000 });
  await app.driver.manage().window().setRect({ width: 1200, height: 900 });
}

/** Signed in, on the home page, the engine running and both probes there. */
async function ready(): Promise<void> {
  await app.find("[data-testid=sidebar]", 60_000);
  await waitFor(
    async () =>
      (await app.driver.executeScript<boolean>("return !!window.__QV_SYNC_PROBE__ && !!window.__QV_COMPOSER_PROBE__")) &&
      (await store<string>("syncUser")) === account.user,
    60_000,
    "the probes and the sync engine",
  );
  await app.find(`${homeEditor} .cm-content`, 30_000);
}

/** The shell process of this test's driver session (a child of WebKitWebDriver, itself a child of ours). */
function shellPid(): number {
  const parentOf = (pid: string): number | null => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    } catch {
      return null;
    }
  };
  const drivers = new Set<number>();
  const pids = readdirSync("/proc").filter((d) => /^\d+$/.test(d));
  for (const pid of pids) if (parentOf(pid) === process.pid) drivers.add(Number(pid));
  for (const pid of pids) {
    const parent = parentOf(pid);
    if (parent !== null && drivers.has(parent) && readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "quorvale") return Number(pid);
  }
  throw new Error("no shell process found");
}

async function quitBySignal(): Promise<void> {
  const pid = shellPid();
  process.kill(pid, "SIGTERM");
  await waitForExit(pid);
  await app.close();
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-composer-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  account = await createAccount(server.url);
  proxy = new ForwardingProxy(server.url);
  await proxy.start();
  profile = makeProfile();
  await openApp();
  await signInWithPassword(app, account, { english: true, ready: null });
  await ready();
}, 240_000);

afterAll(() => closeAll({ app, profile, proxy, server, dataDir }));

describe("writing a memo on the home page", () => {
  it("saves it: in the list, in the local database, then on the server; the composer starts empty again", async () => {
    const stamp = `Composer memo ${Date.now()}`;
    const text = `${stamp} #e2e`;
    await typeInto(homeEditor, text);
    await click(`${homeEditor} [data-testid=composer-send]`);
    const name = await waitFor(
      () =>
        app.driver.executeScript<string | false>(
          "const c = [...document.querySelectorAll('[data-memo-name]')].find((e) => e.textContent.includes(arguments[0])); return c ? c.getAttribute('data-memo-name') : false",
          stamp,
        ),
      20_000,
      "the new card in the list",
    );
    expect((await row(name))?.content).toBe(text);
    await waitForServer(name, text, 30_000);
    expect(await app.driver.executeScript<string>(`return document.querySelector(arguments[0]).textContent`, `${homeEditor} .cm-content`)).toBe("");
    await app.screenshot(path.join(OUT_DIR, "composer-home-saved.png"));
  });
});

describe("an existing memo with autosave", () => {
  it("saves in place while the user types; the server has the edit within the delays", async () => {
    const name = await serverMemo("Autosaved memo");
    await composer("mount", { memoName: name, autosaveOnly: true });
    await waitFor(async () => (await composer<string | null>("editorText")) === "Autosaved memo", 20_000, "the memo in the editor");
    await typeInto(probeEditor, " grows");
    const expected = "Autosaved memo grows";
    expect(await composer<string>("editorText")).toBe(expected);
    // 1.5 s of quiet, then the local save; the sync engine pushes it about a second later. (The exact
    // delay is the unit tests' business: WebDriver's typing takes a varying time of its own.)
    await waitFor(async () => (await row(name))?.content === expected, 6_000, "the local save");
    await waitForServer(name, expected, 6_000);
    await waitFor(async () => (await app.text(`${probeEditor} [data-testid=composer-status]`)) === "Saved", 10_000, "the saved status");
    await composer("unmount");
  });

  it("an edit made elsewhere meanwhile is merged, and the editor shows the merged text", async () => {
    const name = await serverMemo("first line\n\nmiddle line\n\nlast line");
    await composer("mount", { memoName: name, autosaveOnly: true });
    await waitFor(async () => (await composer<string | null>("editorText"))?.startsWith("first line") ?? false, 20_000, "the memo in the editor");
    // The other device changes the first line; this app pulls it while the editor still shows the old text.
    await (await direct()).updateMemo({ memo: { name, content: "FIRST LINE\n\nmiddle line\n\nlast line" }, updateMask: { paths: ["content"] } });
    expect(await store<number | null>("waitForContent", name, "FIRST LINE\n\nmiddle line\n\nlast line", 40_000)).not.toBeNull();
    expect(await composer<string>("editorText")).toBe("first line\n\nmiddle line\n\nlast line");
    await typeInto(probeEditor, " with a local end");
    const merged = "FIRST LINE\n\nmiddle line\n\nlast line with a local end";
    await waitFor(async () => (await composer<string>("editorText")) === merged, 15_000, "the merged text in the editor");
    await waitForServer(name, merged, 20_000);
    // The next edit builds on the merged text: the other side's line is not overwritten.
    await typeInto(probeEditor, "!");
    await waitForServer(name, merged + "!", 20_000);
    await composer("unmount");
  });
});

describe("quitting in the middle of typing", () => {
  it("keeps the home composer's unsent text and saves the open memo's last keystrokes", async () => {
    const name = await serverMemo("Quit memo");
    await composer("mount", { memoName: name, autosaveOnly: true });
    await waitFor(async () => (await composer<string | null>("editorText")) === "Quit memo", 20_000, "the memo in the editor");
    await typeInto(homeEditor, "An unsent thought");
    await typeInto(probeEditor, " last!");
    // Inside the autosave delay: only the quit's flush can save these keystrokes.
    expect((await row(name))?.content).toBe("Quit memo");
    await quitBySignal();

    await openApp();
    await ready();
    const home = await app.text(`${homeEditor} .cm-content`, 30_000);
    expect(home).toBe("An unsent thought");
    expect((await row(name))?.content).toBe("Quit memo last!");
    await waitForServer(name, "Quit memo last!", 30_000);
    await app.screenshot(path.join(OUT_DIR, "composer-after-quit.png"));
    // Sent after the restart, the draft goes away.
    await click(`${homeEditor} [data-testid=composer-send]`);
    await waitFor(async () => (await app.text(`${homeEditor} .cm-content`)) === "", 15_000, "the composer to empty");
    const key = `${account.user}-quick-memo-editor`;
    expect(await composer<string | null>("draft", key)).toBeNull();
  });
});

describe("quitting right after the last keystroke", () => {
  /** Keys into an editor and the quit signal 50 ms later, without waiting for the page to catch up (its
   * own pause before it takes the editor's text is 100 ms). */
  async function typeThenQuit(editorCss: string, text: string): Promise<void> {
    await click(`${editorCss} .cm-content`);
    await app.driver.actions({ async: true }).keyDown(Key.CONTROL).keyDown(Key.END).keyUp(Key.END).keyUp(Key.CONTROL).perform();
    await app.driver.actions({ async: true }).sendKeys(text).perform();
    await new Promise((r) => setTimeout(r, 50));
    await quitBySignal();
  }

  it("the home composer's text is there after the restart", async () => {
    const text = `Typed right before the quit ${Date.now()}`;
    await typeThenQuit(homeEditor, text);
    await openApp();
    await ready();
    expect(await app.text(`${homeEditor} .cm-content`, 30_000)).toBe(text);
    // Sent, so that the next cases start with an empty composer.
    await click(`${homeEditor} [data-testid=composer-send]`);
    await waitFor(async () => (await app.text(`${homeEditor} .cm-content`)) === "", 15_000, "the composer to empty");
  });

  it("an edit in the object pane's editor is saved by the quit's flush, and the editor opens with it", async () => {
    const name = await serverMemo("plus");
    // A double click on the memo's row edits it in the workspace's object pane.
    const card = `[data-testid=workspace-list] article[data-memo-name="${name}"]`;
    const cardEditor = `[data-testid=object-pane] [data-memo-name="${name}"] [data-testid=memo-composer]`;
    const openInPlace = async () => {
      await app.driver.actions({ async: true }).doubleClick(await app.find(card, 30_000)).perform();
      await app.find(`${cardEditor}:not([data-loading]) .cm-content`, 30_000);
    };
    await openInPlace();
    await waitFor(async () => (await app.text(`${cardEditor} .cm-content`)) === "plus", 20_000, "the memo in the card's editor");
    await typeThenQuit(cardEditor, "-unsaved-B-edit");

    await openApp();
    await ready();
    const expected = "plus-unsaved-B-edit";
    // The pane's editor saves on its own; inside its delay only the quit's flush can have saved these keys.
    expect((await row(name))?.content).toBe(expected);
    await waitForServer(name, expected, 30_000);
    await openInPlace();
    await waitFor(async () => (await app.text(`${cardEditor} .cm-content`)) === expected, 20_000, "the edit in the pane's editor");
    await app.screenshot(path.join(OUT_DIR, "composer-in-place-after-quit.png"));
  });
});

describe("offline", () => {
  it("a memo written while the server is unreachable reaches it once it is back", async () => {
    await proxy.stop();
    try {
      const text = `Written offline ${Date.now()}`;
      await typeInto(homeEditor, text);
      await click(`${homeEditor} [data-testid=composer-send]`);
      const local = await waitFor(
        async () => (await store<Row[]>("rows")).find((r) => r.content === text),
        15_000,
        "the local memo",
      );
      expect(local.sync_status).toBe("pending_create");
      const all = await (await direct()).listMemos({});
      expect(all.memos.some((m) => m.content === text)).toBe(false);
      await proxy.start();
      await waitFor(
        async () => (await (await direct()).listMemos({})).memos.some((m) => m.content === text),
        90_000,
        "the memo on the server",
      );
    } finally {
      if (proxy.port && !(await isListening(proxy.port))) await proxy.start();
    }
  });
});

function isListening(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const c = net.connect(port, "127.0.0.1");
    c.on("connect", () => (c.destroy(), resolve(true)));
    c.on("error", () => resolve(false));
  });
}

