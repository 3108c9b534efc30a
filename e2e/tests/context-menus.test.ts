// Right-click menus in the real shell: a right click in the editor shows a GTK menu built from the page's
// entries (plain-text labels, icons, the edit items, the search submenu) where the pointer is; clicking an
// entry runs it in the page, Escape closes the menu with nothing done; the sidebar's entries and the memo
// cards show the same native menus; the menu service refuses handles a window does not own and entries it
// cannot take, and a closing window's menus go with it.
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { clickAt, pointAt, rightClick, shownContextMenu } from "../src/contextMenu";
import { OUT_DIR, makeProfile, signInWithPassword, startDriverSession, switchToWindow, waitFor, xdotool, type DriverSession, type Profile, closeAll } from "../src/harness";

let server: RunningServer;
let dataDir: string;
let account: Account;
let cardMemo: string;
let titledMemo: string;
let profile: Profile;
let app: DriverSession;

async function call<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const r = await app.invoke(cmd, args);
  if (r.err !== undefined) throw new Error(`${cmd}: ${r.err}`);
  return r.ok as T;
}

async function refused(cmd: string, args: Record<string, unknown>): Promise<string> {
  const r = await app.invoke(cmd, args);
  if (r.err === undefined) throw new Error(`${cmd} was taken: ${JSON.stringify(r.ok)}`);
  return r.err;
}

const showing = () => shownContextMenu(app);
const editorText = () => app.driver.executeScript<string | null>("return window.__QV_COMPOSER_PROBE__.editorText()");

/** Right-clicks the probe's editor line with the real pointer: at its middle (past the text's end), or on
 *  its text, where a selection stays as it is. */
async function rightClickEditor(onText = false): Promise<{ x: number; y: number }> {
  return rightClick(app, "[data-testid=probe-composer] .cm-line", onText);
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-context-menus-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  account = await createAccount(server.url);
  // On the server before signing in, so the first sync brings it to the home list.
  const client = directClient(server.url, await signIn(server.url, account));
  cardMemo = (await client.createMemo({ memo: { content: "Card menu memo" } })).name;
  titledMemo = (await client.createMemo({ memo: { content: "Trip [notes] | day one\nfirst line" } })).name;
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().setTimeouts({ script: 60_000 });
  await signInWithPassword(app, account);
  await waitFor(() => app.driver.executeScript<boolean>("return !!window.__QV_COMPOSER_PROBE__"), 30_000, "the composer probe");
  await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.mount({})");
  await waitFor(async () => (await editorText()) !== null, 30_000, "the probe editor");
}, 180_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

describe("the editor's right-click menu", () => {
  it("shows a native menu with the editor's entries; a chosen entry runs in the page", async () => {
    await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.setText('word')");
    await waitFor(async () => (await editorText()) === "word", 5_000, "the text set");
    const at = await rightClickEditor();
    const menu = await waitFor(showing, 10_000, "the native menu on screen");
    expect(menu?.owner).toBe("main");
    // It opens where the click was: its first entry just below and right of the pointer.
    const first = menu!.entries[0].screen!;
    expect([first.x - at.x, first.y - at.y].every((d) => d >= 0 && d < 16), JSON.stringify({ first, at })).toBe(true);
    const entries = menu!.entries;
    const labels = entries.map((e) => (e.kind === "separator" ? "-" : e.label));
    expect(labels.slice(0, 12)).toEqual(["撤销", "重做", "-", "剪切", "复制", "粘贴", "-", "待办", "列表", "有序列表", "引用", "标题"]);
    expect(entries.slice(3, 6).map((e) => e.kind)).toEqual(["predefined", "predefined", "predefined"]);
    // Native glyphs become pixbuf icons; the ordered list has a glyph only in the page's menu.
    const byLabel = (label: string) => entries.find((e) => e.label === label)!;
    expect([byLabel("撤销").icon, byLabel("引用").icon, byLabel("有序列表").icon]).toEqual([true, true, false]);
    expect(byLabel("引用").id).toMatch(/^quorvale-context:\["main","editor"\]:\d+$/);
    const search = byLabel("搜索");
    expect(search.kind).toBe("submenu");
    expect(search.entries?.map((e) => e.label)).toEqual(["用 Google 搜索", "用百度搜索", "用 Bing 搜索"]);
    // Sharing is an entry of the native menu only, last, after a separator.
    expect(labels.slice(-2)).toEqual(["-", "共享…"]);
    expect(byLabel("共享…").icon).toBe(true);
    execFileSync("import", ["-window", "root", path.join(OUT_DIR, "context-menu-editor.png")]);

    await clickAt(byLabel("引用"));
    await waitFor(async () => (await showing()) === null, 5_000, "the menu closed");
    await waitFor(async () => (await editorText()) === "> word", 5_000, "the line quoted");
  }, 60_000);

  it("Escape closes the menu and nothing runs", async () => {
    await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.setText('plain line')");
    await waitFor(async () => (await editorText()) === "plain line", 5_000, "the text set");
    await rightClickEditor();
    const menu = await waitFor(showing, 10_000, "the native menu on screen");
    // Pointing at an entry first: Escape must not take the highlighted one.
    pointAt(menu!.entries.find((e) => e.label === "标题")!);
    xdotool(["key", "Escape"]);
    await waitFor(async () => (await showing()) === null, 5_000, "the menu closed");
    await new Promise((done) => setTimeout(done, 300));
    expect(await editorText()).toBe("plain line");
    // The cached menu shows again for the same entries and still works.
    await rightClickEditor();
    const again = await waitFor(showing, 10_000, "the menu again");
    await clickAt(again!.entries.find((e) => e.label === "标题")!);
    await waitFor(async () => (await editorText()) === "# plain line", 5_000, "the line made a heading");
  }, 60_000);

  it("the sidebar's entries show the same kind of native menu", async () => {
    const at = await rightClick(app, "[data-testid=sidebar] [aria-current=page]");
    const menu = await waitFor(showing, 10_000, "the sidebar entry's menu");
    expect(menu!.entries.map((e) => [e.kind, e.label, e.icon])).toEqual([["item", "复制链接", true]]);
    expect(menu!.entries[0].id).toMatch(/^quorvale-context:\["main","nav-link"\]:0$/);
    const first = menu!.entries[0].screen!;
    expect([first.x - at.x, first.y - at.y].every((d) => d >= 0 && d < 16), JSON.stringify({ first, at })).toBe(true);
    xdotool(["key", "Escape"]);
    await waitFor(async () => (await showing()) === null, 5_000, "the menu closed");
    // Inside the shell the page draws no menu of its own.
    expect(await app.driver.executeScript("return document.querySelectorAll('[role=menu]').length")).toBe(0);
  }, 30_000);

  it("the edit items run the view's own cut, copy and paste", async () => {
    await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.setText('word')");
    await waitFor(async () => (await editorText()) === "word", 5_000, "the text set");
    const selectAll = () =>
      app.driver.executeScript("document.querySelector('[data-testid=probe-composer] .cm-content').focus(); document.execCommand('selectAll');");
    const pick = async (label: string, onText: boolean) => {
      await rightClickEditor(onText);
      const menu = await waitFor(showing, 10_000, `the menu for ${label}`);
      await clickAt(menu!.entries.find((e) => e.label === label)!);
      await waitFor(async () => (await showing()) === null, 5_000, "the menu closed");
    };
    await selectAll();
    await waitFor(() => app.driver.executeScript<boolean>("return String(getSelection()) === 'word'"), 5_000, "the word selected");
    await pick("复制", true);
    await app.driver.actions({ async: true }).sendKeys(Key.END).perform();
    await pick("粘贴", false);
    await waitFor(async () => (await editorText()) === "wordword", 5_000, "the copy pasted after the word");
    await selectAll();
    await pick("剪切", true);
    await waitFor(async () => (await editorText()) === "", 5_000, "the text cut");
    await pick("粘贴", false);
    await waitFor(async () => (await editorText()) === "wordword", 5_000, "the cut text pasted back");
  }, 90_000);
});

describe("the editor's menu in a table, the note link, and built menus kept", () => {
  const cell = (row: number) => `[data-testid=probe-composer] .cm-md-table-widget td[data-row="${row}"][data-col="1"]`;
  const setText = async (text: string) => {
    await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.setText(arguments[0])", text);
    await waitFor(async () => (await editorText()) === text, 5_000, "the text set");
  };
  /** The shell numbers the menus it builds in order: a menu of our own tells how many the page built before it. */
  const menusBuilt = async () => {
    const rid = await call<number>("plugin:menu|new", { entries: [{ kind: "item", id: "probe", label: "Probe" }] });
    await call("plugin:resources|close", { rid });
    return rid;
  };
  const close = async () => {
    xdotool(["key", "Escape"]);
    await waitFor(async () => (await showing()) === null, 5_000, "the menu closed");
  };
  const rowEntries = async () => {
    const menu = await waitFor(showing, 10_000, "the cell's menu");
    const row = menu!.entries.find((e) => e.label === "行");
    expect(row?.kind).toBe("submenu");
    const get = (label: string) => row!.entries!.find((e) => e.label === label)!;
    return { up: get("上移一行").enabled, down: get("下移一行").enabled, insert: get("在上方插入行").enabled };
  };

  it("in a table cell Move row up is off on the first body row only; the same entries reuse the built menu", async () => {
    await setText("| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |");
    await app.find(cell(1), 10_000);
    const start = await menusBuilt();

    await rightClick(app, cell(0), true);
    expect(await rowEntries()).toEqual({ up: false, down: true, insert: true });
    await close();
    await rightClick(app, cell(0), true);
    expect(await rowEntries()).toEqual({ up: false, down: true, insert: true });
    await close();
    const afterTwo = await menusBuilt();
    // one menu built for both right clicks (and ours)
    expect(afterTwo - start).toBe(2);

    await rightClick(app, cell(1), true);
    expect(await rowEntries()).toEqual({ up: true, down: false, insert: true });
    await close();
    const afterOther = await menusBuilt();
    // other entries (the enabled flags differ): another menu
    expect(afterOther - afterTwo).toBe(2);

    await rightClick(app, cell(0), true);
    expect(await rowEntries()).toEqual({ up: false, down: true, insert: true });
    await close();
    // the first entries again: still the menu built the first time
    expect((await menusBuilt()) - afterOther).toBe(1);
  }, 90_000);

  // A pick in a native menu reaches the page with no user gesture, which WebKit's clipboard wants: the
  // shell writes the clipboard for the page.
  it("Copy note link puts the title link on the clipboard", async () => {
    await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.mount(arguments[0])", { memoName: titledMemo, autosaveOnly: true });
    await waitFor(async () => (await editorText()) === "Trip [notes] | day one\nfirst line", 60_000, "the memo in the editor");
    await rightClickEditor();
    const menu = await waitFor(showing, 10_000, "the editor's menu");
    const copy = menu!.entries.find((e) => e.label === "复制笔记链接");
    expect(copy?.kind).toBe("item");
    await clickAt(copy!);
    await waitFor(async () => (await showing()) === null, 5_000, "the menu closed");
    // xclip fails while nobody holds the clipboard
    const clipboard = () => {
      try {
        return execFileSync("xclip", ["-o", "-selection", "clipboard"], { stdio: ["ignore", "pipe", "ignore"], timeout: 5_000 }).toString();
      } catch {
        return null;
      }
    };
    try {
      await waitFor(() => clipboard() === "[[Trip notes  day one]]", 5_000, "the link on the clipboard");
    } finally {
      await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.mount({})");
      await waitFor(async () => (await editorText()) !== null, 30_000, "the probe editor again");
    }
  }, 120_000);
});

describe("the menu service", () => {
  it("answers a pick with the item's id, a dismissal with null, and releases on request", async () => {
    const entries = [
      { kind: "item", id: "probe:one", label: "_One <b>&amp;</b>", enabled: true },
      { kind: "check", id: "probe:two", label: "Two", enabled: true, checked: true },
      { kind: "item", id: "probe:off", label: "Off", enabled: false },
    ];
    const rid = await call<number>("plugin:menu|new", { entries });
    await app.driver.executeScript(
      "window.__answer = undefined; window.__QV_BRIDGE__.invoke('plugin:menu|popup', { rid: arguments[0], x: 40, y: 40 }).then((a) => (window.__answer = a), (e) => (window.__answer = 'error: ' + e))",
      rid,
    );
    const menu = await waitFor(showing, 10_000, "the menu on screen");
    // Labels are plain text: no mnemonic underscore taken, no markup read.
    expect(menu!.entries.map((e) => [e.label, e.enabled, e.checked])).toEqual([
      ["_One <b>&amp;</b>", true, undefined],
      ["Two", true, true],
      ["Off", false, undefined],
    ]);
    await clickAt(menu!.entries[1]);
    await waitFor(() => app.driver.executeScript<boolean>("return window.__answer !== undefined"), 5_000, "the popup's answer");
    expect(await app.driver.executeScript("return window.__answer")).toBe("probe:two");

    // Shown again, the check keeps the state the page asked for; Escape answers null.
    await app.driver.executeScript(
      "window.__answer = undefined; window.__QV_BRIDGE__.invoke('plugin:menu|popup', { rid: arguments[0], x: 40, y: 40 }).then((a) => (window.__answer = a), (e) => (window.__answer = 'error: ' + e))",
      rid,
    );
    const again = await waitFor(showing, 10_000, "the menu on screen again");
    expect(again!.entries[1].checked).toBe(true);
    xdotool(["key", "Escape"]);
    await waitFor(() => app.driver.executeScript<boolean>("return window.__answer !== undefined"), 5_000, "the popup's answer");
    expect(await app.driver.executeScript("return window.__answer")).toBeNull();

    expect(await call("plugin:resources|close", { rid })).toBeNull();
    expect(await refused("plugin:menu|popup", { rid, x: 1, y: 1 })).toBe("unknown menu");
    expect(await refused("plugin:resources|close", { rid })).toBe("unknown menu");
  }, 60_000);

  it("a memo card shows its native menu, and a pick runs on that memo", async () => {
    await app.driver.executeScript("window.__QV_COMPOSER_PROBE__.unmount(); getSelection()?.removeAllRanges();");
    const client = directClient(server.url, await signIn(server.url, account));
    const card = `[data-memo-name="${cardMemo}"]`;
    await app.find(card, 60_000);
    await rightClick(app, card);
    const menu = await waitFor(showing, 10_000, "the card's menu");
    const pin = menu!.entries.find((e) => e.label === "置顶");
    expect(pin?.id).toMatch(/^quorvale-context:\["main","memo-card"\]:\d+$/);
    expect(menu!.entries.map((e) => e.label)).toContain("复制链接");
    await clickAt(pin!);
    await waitFor(async () => (await client.getMemo({ name: cardMemo })).pinned, 20_000, "the memo pinned on the server");
  }, 90_000);

  it("a window reaches only its own menus; a closing window's menus go with it", async () => {
    const mainHandle = await app.driver.getWindowHandle();
    const mainRid = await call<number>("plugin:menu|new", { entries: [{ kind: "item", id: "main:a", label: "Main's" }] });
    const client = directClient(server.url, await signIn(server.url, account));
    const memo = await client.createMemo({ memo: { content: "Context menu memo" } });
    const label = (await call<{ label: string }>("open_note_window", { name: memo.name })).label;
    await switchToWindow(app, mainHandle, label);
    try {
      expect(await refused("plugin:menu|popup", { rid: mainRid, x: 10, y: 10 })).toBe("unknown menu");
      expect(await refused("plugin:resources|close", { rid: mainRid })).toBe("unknown menu");
      await waitFor(() => app.driver.executeScript<boolean>("return document.visibilityState === 'visible' && !!document.querySelector('[data-testid=note-window]')"), 30_000, "the note window shown");
      const rid = await call<number>("plugin:menu|new", { entries: [{ kind: "item", id: "note:a", label: "Note's" }] });
      expect(rid).not.toBe(mainRid);
      await app.driver.executeScript("window.__QV_BRIDGE__.invoke('plugin:menu|popup', { rid: arguments[0], x: 30, y: 30 }).catch(() => undefined)", rid);
      const shown = await waitFor(showing, 10_000, "the note window's menu on screen");
      expect(shown?.owner).toBe(label);
      // Closed with its menu open.
      await app.driver.executeScript("setTimeout(() => window.__QV_BRIDGE__.invoke('close_note_window'), 100)");
    } finally {
      await switchToWindow(app, mainHandle, "main");
    }
    await waitFor(async () => !(await call<{ exists: boolean }>("qv_test_window_geometry", { label })).exists, 10_000, "the note window gone");
    await waitFor(async () => (await showing()) === null, 5_000, "its menu gone with it");
    // Main's own menu is untouched.
    expect(await call("plugin:resources|close", { rid: mainRid })).toBeNull();
  }, 90_000);

  it("refuses entries it cannot take and points outside any screen", async () => {
    const icon = (bytes: number) => Buffer.alloc(bytes, 9).toString("base64");
    const bad: Array<[string, unknown[], string]> = [
      ["icon a byte short", [{ kind: "item", id: "a", label: "A", icon: icon(36 * 36 * 4 - 1) }], "`icon` must be 36 x 36 RGBA pixels"],
      ["id too long", [{ kind: "item", id: "i".repeat(513), label: "A" }], "`id` longer than 512 bytes"],
      ["label too long", [{ kind: "item", id: "a", label: "l".repeat(1025) }], "`label` longer than 1024 bytes"],
      ["unknown kind", [{ kind: "radio", id: "a", label: "A" }], "unknown kind"],
    ];
    for (const [name, entries, error] of bad) expect(await refused("plugin:menu|new", { entries }), name).toContain(error);
    const rid = await call<number>("plugin:menu|new", { entries: [{ kind: "item", id: "a", label: "A", icon: icon(36 * 36 * 4) }] });
    expect(await refused("plugin:menu|popup", { rid, x: 1e9, y: 0 })).toContain("outside the window");
    expect(await call("plugin:resources|close", { rid })).toBeNull();
  }, 30_000);
});
