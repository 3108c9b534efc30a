// The formatting command table: ids (the shortcut and menu action names) to plain text edits run
// through an editor's control object.

import { Text } from "@codemirror/state";
import { parseMemoLinks } from "../../format/links";
import { attachmentImageUrl } from "../../format/markers";
import { API_BASE_URL } from "../../api/config";
import type { EditorActions } from "../host/types";
import { clearBlockFormat, clearFormat, headingLevelOf, headLineOf, headingToggle, listKindOf, listToggle, quoteToggle } from "./block";
import type { CommandInput, TextEdit } from "./edit";
import { boldAtCaret, highlightToggle, toolbarBold, wrapToggle } from "./inline";
import { fenceBlock, formatDate, insertAtSelection, insertDivider, markdownLink, wikiLink, type DateFormat } from "./insert";

/** What a command may need from outside the editor (replaceable in tests). */
export interface FormatEnvironment {
  now?: () => Date;
  readClipboardText?: () => Promise<string>;
  writeClipboardText?: (text: string) => Promise<void>;
  /** Shows an error message by key (the fallback is the English text); the page passes its message toast. */
  showError?: (key: string, fallback: string) => void;
}

const PASTE_PLAIN_UNAVAILABLE = "editor.paste-plain-unavailable";
const PASTE_PLAIN_FALLBACK = "Couldn't read the clipboard. Paste manually instead.";

function noErrorShown(key: string, fallback: string): void {
  console.warn(`${key}: ${fallback}`);
}

type Run = (actions: EditorActions, input: CommandInput, env: FormatEnvironment) => boolean;

const edit =
  (make: (input: CommandInput, actions: EditorActions) => TextEdit | null): Run =>
  (actions, input) => {
    const e = make(input, actions);
    if (e) actions.applyEdit(e);
    return true;
  };

const wrap = (open: string, close = open) => edit((input) => wrapToggle(input, open, close));
const heading = (level: number) => edit((input, a) => headingToggle(input, level, a.toggleMemory()));
const date = (format: DateFormat): Run => (actions, input, env) => {
  actions.applyEdit(insertAtSelection(input, formatDate((env.now ?? (() => new Date()))(), format)));
  return true;
};

const COMMANDS: Record<string, Run> = {
  "editor.bold": wrap("**"),
  "editor.italic": wrap("*"),
  "editor.underline": wrap("<u>", "</u>"),
  "editor.strike": wrap("~~"),
  "editor.inline-code": wrap("`"),
  "editor.highlight": edit((input) => highlightToggle(input)),
  "editor.link": (actions, input) => {
    if (actions.openLinkEditor()) return true;
    actions.applyEdit(markdownLink(input));
    return true;
  },
  "editor.wiki-link": (actions, input) => {
    const result = wikiLink(input);
    actions.applyEdit(result.edit);
    actions.beginLinkCompletion(result.pendingAlias);
    actions.focus();
    // The completion opens on the input notification, once the edit has settled.
    queueMicrotask(() => actions.notifyInput());
    return true;
  },
  "editor.insert-table": (actions) => actions.openTablePicker(),
  "editor.insert-divider": edit((input) => insertDivider(input)),
  "editor.code-block": edit((input) => fenceBlock(input, "```")),
  "editor.heading1": heading(1),
  "editor.heading2": heading(2),
  "editor.heading3": heading(3),
  "editor.heading4": heading(4),
  "editor.heading5": heading(5),
  "editor.heading6": heading(6),
  "editor.heading0": edit((input, a) => clearBlockFormat(input, a.toggleMemory())),
  "editor.clear-format": edit((input, a) => clearFormat(input, a.toggleMemory())),
  "editor.quote": edit((input, a) => quoteToggle(input, a.toggleMemory())),
  "editor.bullet-list": edit((input, a) => listToggle(input, "bullet", a.toggleMemory())),
  "editor.ordered-list": edit((input, a) => listToggle(input, "ordered", a.toggleMemory())),
  "editor.todo": edit((input, a) => listToggle(input, "todo", a.toggleMemory())),
  "editor.date-datetime": date("datetime"),
  "editor.date-date": date("date"),
  "editor.date-month-day": date("month-day"),
  "editor.date-time": date("time"),
  "editor.paste-plain": (actions, _input, env) => {
    void pastePlain(actions, env);
    return true;
  },
  "editor.copy-markdown": (_actions, input, env) => {
    const text = input.doc.sliceString(input.from, input.to);
    if (!text) return true;
    const write = env.writeClipboardText ?? ((t: string) => navigator.clipboard.writeText(t));
    try {
      void write(selectionAsMarkdown(text)).catch(() => undefined);
    } catch {
      // clipboard errors are ignored
    }
    return true;
  },
};

export const FORMAT_COMMAND_IDS: readonly string[] = Object.freeze(Object.keys(COMMANDS));

/** Shortcut ids whose command has another name in the table. */
const SHORTCUT_ALIASES: Record<string, string> = {
  "editor.table": "editor.insert-table",
  "editor.hr": "editor.insert-divider",
  "editor.body": "editor.heading0",
};

/** The command a shortcut id runs, or null when it is not a formatting command. */
export function formatCommandForShortcut(shortcutId: string): string | null {
  const id = SHORTCUT_ALIASES[shortcutId] ?? shortcutId;
  return Object.prototype.hasOwnProperty.call(COMMANDS, id) ? id : null;
}

function inputFrom(actions: EditorActions): CommandInput | null {
  const state = actions.getEditorState();
  if (!state) return null;
  const { from, to } = state.selection.main;
  return { doc: state.doc, from, to };
}

/** Runs a formatting command; false for an id that is not in the table (or when there is no editor yet). */
export function runFormatCommand(actions: EditorActions, id: string, env: FormatEnvironment = {}): boolean {
  if (!Object.prototype.hasOwnProperty.call(COMMANDS, id)) return false;
  const input = inputFrom(actions);
  if (!input) return false;
  return COMMANDS[id](actions, input, env);
}

async function pastePlain(actions: EditorActions, env: FormatEnvironment): Promise<void> {
  const read = env.readClipboardText ?? (() => navigator.clipboard.readText());
  let text: string;
  try {
    text = await read();
  } catch {
    (env.showError ?? noErrorShown)(PASTE_PLAIN_UNAVAILABLE, PASTE_PLAIN_FALLBACK);
    return;
  }
  if (!text) return;
  // The selection may have moved while the clipboard was read.
  const input = inputFrom(actions);
  if (input) actions.applyEdit({ ...insertAtSelection(input, text.replace(/\r\n?/g, "\n")), userEvent: "input.paste" });
}

const MARKER_LINE = /<!--(img|audio|video|file):(attachments\/[A-Za-z0-9_-]+)([^>]*?)\s*-->/g;

/** The selection as portable Markdown: aliased memo links as their alias, attachment markers as links. */
export function selectionAsMarkdown(text: string): string {
  let out = "";
  let at = 0;
  for (const link of parseMemoLinks(text)) {
    if (!link.alias || link.index < at) continue;
    out += text.slice(at, link.index) + link.alias;
    at = link.index + link.raw.length;
  }
  out += text.slice(at);
  return out.replace(MARKER_LINE, (_m, kind: string, name: string, rest: string) => {
    const url = attachmentImageUrl(name, API_BASE_URL);
    if (kind === "img") {
      const w = /width=(\d{1,3})/.exec(rest);
      const width = w && Number(w[1]) >= 1 && Number(w[1]) <= 100 ? `#w=${Number(w[1])}` : "";
      return `![](${url}${width})`;
    }
    const file = url.replace(/\/image$/, "");
    return `[${name.slice("attachments/".length)}](${file})`;
  });
}

export interface ToolbarState {
  bold: boolean;
  todo: boolean;
  list: boolean;
  orderedList: boolean;
  heading: boolean;
  quote: boolean;
  imageLink: boolean;
}

const REMOTE_IMAGE = /!\[[^\]]*\]\(\s*<?https?:\/\/[^\s)>]+/i;

/** Which toolbar buttons show pressed for the caret at `caret` in `text`. */
export function toolbarState(text: string, caret: number): ToolbarState {
  const doc = Text.of(String(text ?? "").split("\n"));
  const pos = Math.max(0, Math.min(doc.length, Math.trunc(Number.isFinite(caret) ? caret : 0)));
  const line = doc.lineAt(pos);
  const head = doc.line(headLineOf((n) => doc.line(n).text, line.number)).text;
  const kind = listKindOf(head);
  return {
    bold: boldAtCaret(line.text, pos - line.from),
    todo: kind === "todo",
    list: kind === "bullet",
    orderedList: kind === "ordered",
    heading: headingLevelOf(head) > 0,
    quote: /^[ \t]{0,3}>/.test(head),
    imageLink: REMOTE_IMAGE.test(line.text),
  };
}

/** The toolbar's bold button: removes the "**" pair around the caret when bold is on, else wraps. */
export function runToolbarBold(actions: EditorActions): boolean {
  const input = inputFrom(actions);
  if (!input) return false;
  actions.applyEdit(toolbarBold(input));
  return true;
}
