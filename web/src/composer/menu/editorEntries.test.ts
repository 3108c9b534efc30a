import { describe, expect, it, vi } from "vitest";
import type { TFunction } from "i18next";
import type { EditorActions } from "../../editor/host";
import { entryAtPath, type MenuEntry } from "./entries";
import { editorMenuEntries, searchAddress, titleLink, type EditorMenuContext } from "./editorEntries";

const t = ((key: string) => key) as unknown as TFunction;

/** An editor over a text with a caret and a selection, and an optional table context. */
function editor(text: string, opts: { caret?: number; selection?: string; table?: { row: number; col: number; rows: number; cols: number } } = {}) {
  let content = text;
  const caret = opts.caret ?? 0;
  const lines = () => content.split("\n");
  const actions = {
    getContent: () => content,
    getSelectedContent: () => opts.selection ?? "",
    getCursorPosition: () => caret,
    getCursorLineNumber: () => content.slice(0, caret).split("\n").length - 1,
    getLine: (n: number) => lines()[n] ?? "",
    setLine: (n: number, line: string) => {
      const all = lines();
      all[n] = line;
      content = all.join("\n");
    },
    getTableContext: () => opts.table ?? null,
    runTableAction: vi.fn(() => true),
    undo: vi.fn(() => true),
    redo: vi.fn(() => true),
  };
  return { actions: actions as unknown as EditorActions & typeof actions, text: () => content };
}

function build(actions: EditorActions, over: Partial<EditorMenuContext> = {}) {
  const ctx: EditorMenuContext = {
    t,
    actions,
    native: true,
    inTable: false,
    openExternal: vi.fn(),
    copyText: vi.fn(async () => {}),
    ...over,
  };
  return { ctx, entries: editorMenuEntries(ctx) };
}

const texts = (entries: MenuEntry[]) => entries.map((e) => (e.kind === "separator" ? "-" : e.text));
function find(entries: MenuEntry[], text: string): MenuEntry {
  const search = (list: MenuEntry[]): MenuEntry | null => {
    for (const e of list) {
      if (e.kind !== "separator" && e.text === text) return e;
      const inner = e.kind === "submenu" ? search(e.entries) : null;
      if (inner) return inner;
    }
    return null;
  };
  const found = search(entries);
  if (!found) throw new Error(`no entry ${text}`);
  return found;
}
const select = (e: MenuEntry) => {
  if (e.kind !== "item" && e.kind !== "check") throw new Error("not selectable");
  e.onSelect();
};

describe("editor menu entries", () => {
  it("offers history, clipboard, formatting, the note link and search outside a table; share only natively", () => {
    const { actions } = editor("Plan\nbody", { selection: "body" });
    const native = build(actions, { memoName: "memos/1", share: vi.fn(), saveTemplate: vi.fn() }).entries;
    expect(texts(native)).toEqual([
      "common.undo", "common.redo", "-", "common.cut", "common.copy", "common.paste", "-",
      "editor.format-todo", "editor.format-list", "editor.format-ordered-list", "editor.format-quote", "editor.format-heading",
      "template.save.menu", "editor.context-copy-note-link", "editor.context-search", "-", "editor.context-share",
    ]);
    const page = build(actions, { native: false, memoName: "memos/1" }).entries;
    expect(texts(page)).not.toContain("editor.context-share");
    expect(texts(page)).not.toContain("template.save.menu");
  });

  it("copies a title link only for an existing memo with a title", async () => {
    const cases: Array<[string, string | undefined, string | null]> = [
      ["a|b c\n\nbody", "memos/1", "[[ab c]]"],
      ["  Notes  \nbody", "memos/1", "[[Notes]]"],
      ["Plan", undefined, null],
      ["", "memos/1", null],
    ];
    for (const [text, memoName, link] of cases) {
      const { actions } = editor(text);
      const { ctx, entries } = build(actions, { memoName });
      if (link === null) {
        expect(texts(entries), text).not.toContain("editor.context-copy-note-link");
        continue;
      }
      select(find(entries, "editor.context-copy-note-link"));
      expect(ctx.copyText).toHaveBeenCalledWith(link);
    }
    expect(titleLink(" a[b]|c\r\nd ")).toBe("[[abcd]]");
  });

  it("searches the URL-encoded selection on the engine's https address, nothing without a selection", () => {
    const { actions } = editor("text", { selection: "C++ & 笔记" });
    const { ctx, entries } = build(actions);
    select(find(entries, "editor.context-search-baidu"));
    expect(ctx.openExternal).toHaveBeenCalledWith("https://www.baidu.com/s?wd=C%2B%2B%20%26%20%E7%AC%94%E8%AE%B0");

    const blank = build(editor("text", { selection: "  " }).actions);
    select(find(blank.entries, "editor.context-search-google"));
    expect(blank.ctx.openExternal).not.toHaveBeenCalled();
    expect(searchAddress("http://example.com/?q=", "x")).toBeNull();
  });

  it("disables save as template without a selection", () => {
    const save = vi.fn();
    const { entries } = build(editor("text").actions, { saveTemplate: save });
    expect(find(entries, "template.save.menu-empty")).toMatchObject({ enabled: false });
  });

  it("in a table cell offers the table commands, each enabled only where its action is allowed", () => {
    const cases: Array<[string, { row: number; col: number; rows: number; cols: number }, Record<string, boolean>]> = [
      ["first body row", { row: 0, col: 0, rows: 3, cols: 2 }, { "editor.table.moveRowUp": false, "editor.table.moveRowDown": true, "editor.table.moveColLeft": false, "editor.table.deleteRow": true }],
      ["last body row, last column", { row: 2, col: 1, rows: 3, cols: 2 }, { "editor.table.moveRowUp": true, "editor.table.moveRowDown": false, "editor.table.moveColRight": false }],
      ["header, one column", { row: -1, col: 0, rows: 1, cols: 1 }, { "editor.table.deleteRow": false, "editor.table.deleteCol": false, "editor.table.moveRowUp": false }],
    ];
    for (const [name, table, enabled] of cases) {
      const { actions } = editor("| a |\n| - |\n| b |", { table });
      const { entries } = build(actions, { inTable: true });
      expect(texts(entries).slice(7), name).toEqual(["editor.table.rowMenu", "editor.table.colMenu", "editor.table.alignment", "-", "editor.table.copyTable", "editor.table.deleteTable"]);
      for (const [key, on] of Object.entries(enabled)) expect((find(entries, key) as { enabled?: boolean }).enabled, `${name}: ${key}`).toBe(on);
    }
    const { actions } = editor("| a |", { table: { row: 1, col: 0, rows: 2, cols: 1 } });
    const { entries } = build(actions, { inTable: true });
    select(entryAtPath(entries, "7.3")!);
    expect(actions.runTableAction).toHaveBeenCalledWith("row-move-up");
    expect(find(entries, "editor.table.deleteTable")).toMatchObject({ danger: true });
  });

  it("rewrites the width of the picture marker line at the caret", () => {
    const text = "intro\n<!--img:attachments/pic1 width=30-->\nend";
    const { actions, text: now } = editor(text, { caret: 8 });
    const { entries } = build(actions);
    select(find(entries, "70%"));
    expect(now()).toBe("intro\n<!--img:attachments/pic1 width=70-->\nend");
    select(find(entries, "editor.image-width-reset"));
    expect(now()).toBe("intro\n<!--img:attachments/pic1-->\nend");
    expect(texts(build(editor(text, { caret: 1 }).actions).entries)).not.toContain("editor.image-width");
  });

  it("offers saving a web picture only at one and only when the composer can", () => {
    const text = "![x](https://example.com/a.png)";
    const save = vi.fn();
    select(find(build(editor(text, { caret: 3 }).actions, { saveRemoteImage: save }).entries, "editor.save-remote-image"));
    expect(save).toHaveBeenCalledTimes(1);
    expect(texts(build(editor(text, { caret: 3 }).actions).entries)).not.toContain("editor.save-remote-image");
    expect(texts(build(editor("plain", { caret: 3 }).actions, { saveRemoteImage: save }).entries)).not.toContain("editor.save-remote-image");
  });
});
