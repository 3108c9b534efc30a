import { readFileSync } from "node:fs";
import path from "node:path";
import { EditorState } from "@codemirror/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../../tests/fakes/browser";

const storage = new MemoryStorage();
vi.stubGlobal("localStorage", storage);
vi.stubGlobal("window", Object.assign(new EventTarget(), { location: { hash: "" }, localStorage: storage }));
const root = { attrs: {} as Record<string, string>, style: {} as Record<string, string>, setAttribute(k: string, v: string) { this.attrs[k] = v; } };
vi.stubGlobal("document", { documentElement: root });

const { editorRegistry } = await import("../../composer/editorRegistry");
const { handleMenuActionEvent, menuActionScope, runMenuAction, THEME_PREFERENCE_EVENT } = await import("./actions");
const { buildDesktopMenu, comboToAccelerator, comboToDisplay } = await import("./builder");
const { MenuSender, MENU_SEND_DELAY_MS } = await import("./sender");
import type { MenuNode, MenuState } from "./builder";

const zh = JSON.parse(readFileSync(path.join(__dirname, "../../i18n/locales/zh-Hans/menu.json"), "utf8")) as Record<string, string>;
const t = (key: string) => (key.startsWith("menu.") ? (zh[key.slice(5)] ?? key) : key);
const DEFAULTS: Record<string, string> = { "editor.bold": "mod+b", "global.sync-now": "mod+s", "global.font-increase": "mod+=", "global.sidebar-toggle": "mod+backslash" };

const STATE: MenuState = {
  editorActive: true,
  hasFinePointer: true,
  sidebarCollapsed: false,
  canToggleSidebar: true,
  canLockScreen: true,
  canManualSync: true,
  toolbarHidden: false,
  sourceMode: false,
  sourceToggleDisabled: false,
  focusMode: false,
  typewriterMode: false,
  syncRunning: false,
  exportRunning: false,
  quickMemoOpen: false,
  canCheckUpdate: true,
  hasActiveNote: false,
  appearance: "system",
  fullscreen: false,
  fontScaleOffset: 0,
};

function find(nodes: MenuNode[], pathLabels: string[]): MenuNode {
  let list = nodes;
  let node: MenuNode | undefined;
  for (const label of pathLabels) {
    node = list.find((n) => n.label === label);
    if (!node) throw new Error(`no entry ${label}`);
    list = node.sub ?? [];
  }
  return node!;
}

describe("the menu model", () => {
  const build = (patch: Partial<MenuState> = {}, effective: Record<string, string> = DEFAULTS) =>
    buildDesktopMenu({ ...STATE, ...patch }, { t, effective });

  it("follows the page's state", () => {
    const menus = build();
    expect(menus.map((m) => m.id)).toEqual(["app", "file", "edit", "format", "view", "ai", "window", "help"]);
    expect(find(menus, ["显示", "隐藏边栏"])).toMatchObject({ action: "toggle-sidebar", enabled: true, accelerator: "CommandOrControl+Backslash" });
    expect(find(build({ sidebarCollapsed: true }), ["显示", "显示边栏"]).enabled).toBe(true);
    // A note window: the same entry, disabled and without a key.
    const note = find(build({ canToggleSidebar: false }), ["显示", "隐藏边栏"]);
    expect(note.enabled).toBe(false);
    expect(note.accelerator).toBeUndefined();

    expect(find(menus, ["文件", "立即同步"])).toMatchObject({ enabled: true, accelerator: "CommandOrControl+S", display: "⌘S" });
    const syncing = find(build({ syncRunning: true }), ["文件", "同步中…"]);
    expect(syncing).toMatchObject({ action: "sync-now", enabled: false });
    expect(syncing.accelerator).toBeUndefined();
    expect(syncing.display).toBeUndefined();

    // Without an editor every format entry is off and keyless.
    const bold = find(build({ editorActive: false }), ["格式", "文本", "粗体"]);
    expect(bold).toMatchObject({ enabled: false, scope: "window" });
    expect(bold.accelerator).toBeUndefined();

    expect(find(build({ appearance: "dark" }), ["显示", "外观", "深色"]).checked).toBe(true);
    expect(find(build({ appearance: "dark" }), ["显示", "外观", "浅色"]).checked).toBeUndefined();
    expect(find(menus, ["帮助", "官方网站"]).scope).toBe("app-quiet");
    expect(find(menus, ["文件", "新建笔记"]).scope).toBeUndefined();
    expect(find(menus, ["quorvale", "退出 quorvale"])).toEqual({ id: "quit", label: "退出 quorvale", role: "quit" });
    // The AI entries act on the editor: on with one, off without.
    expect(find(menus, ["AI", "文字润色"])).toMatchObject({ action: "editor.ai-polish", enabled: true, scope: "window" });
    expect(find(build({ editorActive: false }), ["AI", "标签推荐"])).toMatchObject({ action: "editor.ai-tag-recommend", enabled: false });
  });

  it("takes the user's shortcuts", () => {
    expect(find(build(), ["格式", "文本", "粗体"])).toMatchObject({ accelerator: "CommandOrControl+B", display: "⌘B" });
    const overridden = find(build({}, { ...DEFAULTS, "editor.bold": "alt+shift+b" }), ["格式", "文本", "粗体"]);
    expect(overridden).toMatchObject({ accelerator: "Alt+Shift+B", display: "⌥⇧B" });
    expect(find(build(), ["显示", "放大"])).toMatchObject({ accelerator: "CommandOrControl+NumpadAdd", display: "⌘+" });
    expect(find(build({ fontScaleOffset: 40 }), ["显示", "放大"]).enabled).toBe(false);
  });

  it.each([
    ["shift+mod+k", "Shift+CommandOrControl+K", "⇧⌘K"],
    ["alt+mod+1", "Alt+CommandOrControl+1", "⌥⌘1"],
    ["mod+=", "CommandOrControl+NumpadAdd", "⌘+"],
    ["mod+slash", "CommandOrControl+Slash", "⌘/"],
    ["mod+f5", "CommandOrControl+F5", "⌘F5"],
    ["alt+arrowup", "Alt+Up", "⌥ARROWUP"],
  ])("%s -> %s, %s", (combo, accel, display) => {
    expect(comboToAccelerator(combo)).toBe(accel);
    expect(comboToDisplay(combo)).toBe(display);
  });
});

describe("sending the model", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const model = (n: number): MenuNode[] => [{ id: "m", label: String(n) }];

  it("sends the first model at once, then the last of a burst 120 ms after it", async () => {
    const sent: MenuNode[][] = [];
    const sender = new MenuSender(async (m) => void sent.push(m));
    sender.update(model(0));
    expect(sent).toEqual([model(0)]);
    for (let i = 1; i <= 10; i++) {
      sender.update(model(i));
      vi.advanceTimersByTime(10);
    }
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(MENU_SEND_DELAY_MS - 11);
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual([model(0), model(10)]);
  });

  it("does not send a model equal to the last one sent", () => {
    const sent: MenuNode[][] = [];
    const sender = new MenuSender(async (m) => void sent.push(m));
    sender.update(model(0));
    sender.update(model(1));
    sender.update(model(0)); // a change and its reversal
    vi.advanceTimersByTime(MENU_SEND_DELAY_MS);
    sender.update(model(0).map((n) => ({ ...n })));
    vi.advanceTimersByTime(MENU_SEND_DELAY_MS);
    expect(sent).toEqual([model(0)]);
  });

  it("logs a failed send and sends the next change", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let calls = 0;
    const sender = new MenuSender(() => (++calls === 1 ? Promise.reject(new Error("down")) : Promise.resolve()));
    sender.update(model(0));
    await vi.runAllTimersAsync();
    expect(error).toHaveBeenCalledWith("[app-menu] sync_app_menu failed:", expect.any(Error));
    sender.update(model(1));
    vi.advanceTimersByTime(MENU_SEND_DELAY_MS);
    expect(calls).toBe(2);
    error.mockRestore();
  });
});

describe("menu actions in the page", () => {
  const heard: string[] = [];
  const hear = (e: Event) => heard.push(`${e.type}:${JSON.stringify((e as CustomEvent).detail ?? null)}`);
  for (const name of ["focus-search", "toggle-sidebar", THEME_PREFERENCE_EVENT, "desktop-new-memo"]) window.addEventListener(name, hear);
  beforeEach(() => (heard.length = 0));

  function mountEditor(text: string) {
    let state = EditorState.create({ doc: text, selection: { anchor: 0, head: text.length } });
    const actions = {
      getEditorState: () => state,
      applyEdit: (edit: { changes: { from: number; to?: number; insert?: string }[] }) => {
        state = state.update({ changes: edit.changes }).state;
      },
      toggleMemory: () => ({}),
    };
    const stop = editorRegistry.register({
      id: "e1",
      editFormat: (run) => run(actions as never),
      flushForHost: async () => {},
      view: { sourceMode: () => false, canToggleSourceMode: () => true, toggleSourceMode() {} },
    });
    return { text: () => state.doc.toString(), stop };
  }

  it("runs app actions in main only and window actions everywhere", () => {
    const editor = mountEditor("word");
    expect(handleMenuActionEvent({ action: "find-notes" }, "note-window-abc", true)).toBe(false);
    expect(heard).toEqual([]);
    expect(handleMenuActionEvent({ action: "editor.bold" }, "note-window-abc", true)).toBe(true);
    expect(editor.text()).toBe("**word**");
    expect(handleMenuActionEvent({ action: "find-notes" }, "main", true)).toBe(true);
    expect(handleMenuActionEvent({ action: "new-memo" }, "main", true)).toBe(true);
    expect(heard).toEqual(["focus-search:null", 'desktop-new-memo:{"voice":false}']);
    editor.stop();
    // Without an editor a format action is not handled, quietly.
    expect(runMenuAction("editor.bold")).toBe(false);
  });

  it("logs what it cannot run", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(handleMenuActionEvent({ action: 42 }, "main", true)).toBe(false);
    expect(handleMenuActionEvent(null, "main", true)).toBe(false);
    expect(runMenuAction("frobnicate")).toBe(false);
    expect(warn.mock.calls).toEqual([
      ["[desktop-menu] menu-action 事件没带 action"],
      ["[desktop-menu] menu-action 事件没带 action"],
      ["[desktop-menu] 未登记的菜单动作：frobnicate"],
    ]);
    warn.mockRestore();
  });

  it("sets the appearance and tells the menu", () => {
    expect(runMenuAction("appearance-dark")).toBe(true);
    expect(heard).toEqual([`${THEME_PREFERENCE_EVENT}:{"appearance":"dark"}`]);
    expect(localStorage.getItem("memos-appearance")).toBe("dark");
  });

  it.each([
    ["editor.x", "window"],
    ["print", "window"],
    ["export-current-pdf", "window"],
    ["toggle-fullscreen", "window"],
    ["website", "app-quiet"],
    ["font-reset", "app-quiet"],
    ["new-memo", "app"],
    ["editor", "app"],
  ])("%s is %s-scoped", (action, scope) => {
    expect(menuActionScope(action)).toBe(scope);
  });
});
