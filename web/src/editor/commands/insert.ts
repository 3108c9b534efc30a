// Insert-style commands: links, wiki links, fences, dividers and dates.

import { buildPlaceholderLink } from "../../format/links";
import { linkAliasCaret } from "../../format/wikiLink";
import { editFor, pad2, selectedText, type CommandInput, type TextEdit } from "./edit";

const HTTP_ADDRESS = /^https?:\/\/[^\s]+$/;

/** Markdown link without a link editor: "[](address)" for a selected address, else "[text](url)" with "url" selected. */
export function markdownLink(input: CommandInput): TextEdit {
  const { from, to } = input;
  const sel = selectedText(input);
  const address = sel.trim();
  if (HTTP_ADDRESS.test(address)) {
    return editFor(input, [{ from, to, insert: `[](${address})` }], () => ({ anchor: from + 1 }));
  }
  const insert = `[${sel}](url)`;
  const urlAt = from + sel.length + 3;
  return editFor(input, [{ from, to, insert }], () => ({ anchor: urlAt, head: urlAt + 3 }));
}

export interface WikiLinkResult {
  edit: TextEdit;
  /** The title to offer as alias when a memo is chosen; null clears a pending one; undefined leaves it. */
  pendingAlias: string | null | undefined;
}

/** The wiki-link command: alias of an existing link, a placeholder link around a title, or "[[". */
export function wikiLink(input: CommandInput): WikiLinkResult {
  const { from, to } = input;
  const text = input.doc.toString();
  const inLink = linkAliasCaret(text, from, to);
  if (inLink) {
    const changes = inLink.insert ? [{ from: inLink.insert.at, insert: inLink.insert.text }] : [];
    return { edit: { changes, selection: { anchor: inLink.caret } }, pendingAlias: undefined };
  }
  const title = selectedText(input).trim();
  if (title && !/[\]\n|]/.test(title)) {
    return {
      edit: editFor(input, [{ from, to, insert: buildPlaceholderLink(title) }], () => ({ anchor: from + 2 })),
      pendingAlias: title,
    };
  }
  return { edit: editFor(input, [{ from, insert: "[[" }], () => ({ anchor: from + 2 })), pendingAlias: null };
}

/** A fenced block (code "```", math "$$") around the selection, or an empty one with the caret inside. */
export function fenceBlock(input: CommandInput, fence = "```"): TextEdit {
  const { doc, from, to } = input;
  const startLine = doc.lineAt(from);
  const endLine = doc.lineAt(to);
  if (from === to) {
    const before = from > startLine.from ? "\n" : "";
    const after = to < startLine.to ? "\n" : "";
    const insert = `${before}${fence}\n\n${fence}${after}`;
    return editFor(input, [{ from, insert }], () => ({ anchor: from + before.length + fence.length + 1 }));
  }
  const open = (from === startLine.from ? "" : "\n") + fence + "\n";
  const close = to === endLine.from ? fence + "\n" : to === endLine.to ? "\n" + fence : "\n" + fence + "\n";
  return editFor(
    input,
    [
      { from, insert: open },
      { from: to, insert: close },
    ],
    () => ({ anchor: from + open.length, head: to + open.length }),
  );
}

/**
 * A divider ("---" and a line break). A divider right under a paragraph line would turn that line into a
 * heading, and one inside a line would not be a divider, so it gets its own line after a blank one there.
 */
export function insertDivider(input: CommandInput): TextEdit {
  const { doc, from, to } = input;
  const line = doc.lineAt(from);
  let lead = "";
  if (from > line.from) lead = doc.sliceString(line.from, from).trim() ? "\n\n" : "";
  else if (line.number > 1 && doc.line(line.number - 1).text.trim()) lead = "\n";
  const insert = `${lead}---\n`;
  return editFor(input, [{ from, to, insert }], () => ({ anchor: from + insert.length }));
}

export type DateFormat = "datetime" | "date" | "month-day" | "time";

export function formatDate(now: Date, format: DateFormat): string {
  const date = `${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
  const time = `${pad2(now.getHours())}:${pad2(now.getMinutes())}`;
  switch (format) {
    case "datetime":
      return `${date} ${time}`;
    case "date":
      return date;
    case "month-day":
      return `${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
    case "time":
      return time;
  }
}

/** Replaces the selection with text; the caret goes after it. */
export function insertAtSelection(input: CommandInput, text: string): TextEdit {
  return editFor(input, [{ from: input.from, to: input.to, insert: text }], () => ({ anchor: input.from + text.length }));
}
