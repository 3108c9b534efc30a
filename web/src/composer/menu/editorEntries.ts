// The editor's right-click entries: history, clipboard, table commands inside a table cell, else
// formatting, save as template, the note link, search, picture width and saving a web picture; sharing
// in the shell's menu only.

import type { TFunction } from "i18next";
import type { EditorActions } from "../../editor/host";
import { runFormatCommand } from "../../editor/commands";
import { actionEnabled, type TableAction } from "../../editor/tables/model";
import { remoteImageAt } from "../../editor/commands/remoteImage";
import { firstTextLine } from "../../format/titles";
import { imageMarkerOfLine, setImageMarkerWidth } from "../../format/markers";
import { SEPARATOR, type MenuEntry } from "./entries";
import type { GlyphName } from "./glyphs";

/** Query address prefixes of the three engines; the URL-encoded selection is appended. */
export const SEARCH_ENGINES = [
  { key: "editor.context-search-google", prefix: "https://www.google.com/search?q=" },
  { key: "editor.context-search-baidu", prefix: "https://www.baidu.com/s?wd=" },
  { key: "editor.context-search-bing", prefix: "https://www.bing.com/search?q=" },
] as const;

export const IMAGE_WIDTHS = [30, 50, 70, 100] as const;

export interface EditorMenuContext {
  t: TFunction;
  actions: EditorActions;
  /** The shell's native menu (else the page's). */
  native: boolean;
  /** The saved memo being edited, if any. */
  memoName?: string;
  /** Whether the click was in a table cell (the editor has been told the cell). */
  inTable: boolean;
  /** Save as template, when templates are present. */
  saveTemplate?: (selection: string) => void;
  /** Saves the web picture at the caret into the attachments, when the composer can. */
  saveRemoteImage?: () => void;
  openExternal: (url: string) => void;
  copyText: (text: string) => Promise<void>;
  /** Page menu only: the browser's cut and copy, and a paste through the editor. */
  webClipboard?: { cut: () => void; copy: () => void; paste: () => void };
  /** Shell menu only: the share picker at the click. */
  share?: (text: string) => void;
}

/** A title link to a memo: «[[» + the title without brackets, bars and line breaks, trimmed, + «]]». */
export function titleLink(title: string): string {
  return `[[${title.replace(/[[\]|\r\n]/g, "").trim()}]]`;
}

/** The engine's search address for a selection, or null without one. */
export function searchAddress(prefix: string, selection: string): string | null {
  if (!selection.trim() || !prefix.startsWith("https://")) return null;
  return prefix + encodeURIComponent(selection);
}

const TABLE_ROW: (TableAction | "-")[] = ["row-above", "row-below", "-", "row-move-up", "row-move-down", "-", "row-delete"];
const TABLE_COL: (TableAction | "-")[] = ["col-left", "col-right", "-", "col-move-left", "col-move-right", "-", "col-delete"];
const TABLE_ALIGN: TableAction[] = ["align-left", "align-center", "align-right"];
const TABLE_LABEL: Partial<Record<TableAction, string>> = {
  "row-above": "insertRowAbove",
  "row-below": "insertRowBelow",
  "row-move-up": "moveRowUp",
  "row-move-down": "moveRowDown",
  "row-delete": "deleteRow",
  "col-left": "insertColLeft",
  "col-right": "insertColRight",
  "col-move-left": "moveColLeft",
  "col-move-right": "moveColRight",
  "col-delete": "deleteCol",
  "align-left": "alignLeft",
  "align-center": "alignCenter",
  "align-right": "alignRight",
  "copy-table": "copyTable",
  "delete-table": "deleteTable",
};
const DANGER = new Set<TableAction>(["row-delete", "col-delete", "delete-table"]);

function tableEntries(ctx: EditorMenuContext): MenuEntry[] | null {
  const table = ctx.actions.getTableContext() as { row: number; col: number; rows: number; cols: number } | null;
  if (!table) return null;
  const { t, actions } = ctx;
  const entry = (action: TableAction, glyph?: "copy" | "trash"): MenuEntry => ({
    kind: "item",
    text: t(`editor.table.${TABLE_LABEL[action]}`),
    enabled: actionEnabled(action, table, table.rows, table.cols),
    danger: DANGER.has(action),
    glyph,
    onSelect: () => void actions.runTableAction(action),
  });
  const list = (actionsList: (TableAction | "-")[]) => actionsList.map((a) => (a === "-" ? SEPARATOR : entry(a)));
  return [
    { kind: "submenu", text: t("editor.table.rowMenu"), entries: list(TABLE_ROW) },
    { kind: "submenu", text: t("editor.table.colMenu"), entries: list(TABLE_COL) },
    { kind: "submenu", text: t("editor.table.alignment"), entries: list(TABLE_ALIGN) },
    SEPARATOR,
    entry("copy-table", "copy"),
    entry("delete-table", "trash"),
  ];
}

export function editorMenuEntries(ctx: EditorMenuContext): MenuEntry[] {
  const { t, actions } = ctx;
  const selection = actions.getSelectedContent();
  const entries: MenuEntry[] = [
    { kind: "item", text: t("common.undo"), glyph: "undo", onSelect: () => void actions.undo() },
    { kind: "item", text: t("common.redo"), glyph: "redo", onSelect: () => void actions.redo() },
    SEPARATOR,
    { kind: "predefined", item: "Cut", text: t("common.cut"), glyph: "cut", webOnSelect: ctx.webClipboard?.cut },
    { kind: "predefined", item: "Copy", text: t("common.copy"), glyph: "copy", webOnSelect: ctx.webClipboard?.copy },
    { kind: "predefined", item: "Paste", text: t("common.paste"), glyph: "paste", webOnSelect: ctx.webClipboard?.paste },
    SEPARATOR,
  ];

  const table = ctx.inTable ? tableEntries(ctx) : null;
  if (table) entries.push(...table);
  else {
    const format = (key: string, command: string, glyph: GlyphName): MenuEntry => ({
      kind: "item",
      text: t(key),
      glyph,
      onSelect: () => void runFormatCommand(actions, command),
    });
    entries.push(
      format("editor.format-todo", "editor.todo", "todo"),
      format("editor.format-list", "editor.bullet-list", "list"),
      format("editor.format-ordered-list", "editor.ordered-list", "orderedList"),
      format("editor.format-quote", "editor.quote", "quote"),
      format("editor.format-heading", "editor.heading1", "heading"),
    );
    if (ctx.saveTemplate) {
      const save = ctx.saveTemplate;
      entries.push({
        kind: "item",
        text: t(selection ? "template.save.menu" : "template.save.menu-empty"),
        enabled: !!selection,
        glyph: "duplicate",
        onSelect: () => save(selection),
      });
    }
    const title = ctx.memoName ? firstTextLine(actions.getContent()) : "";
    if (title) {
      entries.push({ kind: "item", text: t("editor.context-copy-note-link"), glyph: "link", onSelect: () => void ctx.copyText(titleLink(title)).catch(() => undefined) });
    }
    entries.push({
      kind: "submenu",
      text: t("editor.context-search"),
      glyph: "search",
      entries: SEARCH_ENGINES.map((engine) => ({
        kind: "item" as const,
        text: t(engine.key),
        onSelect: () => {
          const url = searchAddress(engine.prefix, selection);
          if (url) ctx.openExternal(url);
        },
      })),
    });
    const lineNo = actions.getCursorLineNumber();
    const line = actions.getLine(lineNo);
    if (imageMarkerOfLine(line)) {
      const setWidth = (width: number | null) => () => actions.setLine(lineNo, setImageMarkerWidth(actions.getLine(lineNo), width));
      entries.push(SEPARATOR, {
        kind: "submenu",
        text: t("editor.image-width"),
        glyph: "split",
        entries: [
          { kind: "item", text: t("editor.image-width-reset"), onSelect: setWidth(null) },
          ...IMAGE_WIDTHS.map((w) => ({ kind: "item" as const, text: `${w}%`, onSelect: setWidth(w) })),
        ],
      });
    }
    if (ctx.saveRemoteImage && remoteImageAt(actions.getContent(), actions.getCursorPosition())) {
      const save = ctx.saveRemoteImage;
      entries.push(SEPARATOR, { kind: "item", text: t("editor.save-remote-image"), glyph: "external", onSelect: save });
    }
  }

  if (ctx.native && ctx.share) {
    const share = ctx.share;
    entries.push(SEPARATOR, { kind: "item", text: t("editor.context-share"), glyph: "share", nativeOnly: true, onSelect: () => share(selection) });
  }
  return entries;
}
