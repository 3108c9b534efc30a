// Helpers of the editor's "[[" completion and its wiki-link command.

import { cleanLinkAlias, maskCodeSpans, parseMemoLinks, parseTitleLinks } from "./links";

function restOf(word: string, prefix: string): string | null {
  if (typeof word !== "string" || !word.startsWith(prefix)) return null;
  let rest = word.slice(prefix.length);
  let end = rest.length;
  while (end > 0 && rest[end - 1] === "]") end--;
  rest = rest.slice(0, end);
  return rest;
}

/** The typed query after the prefix, up to the first "|"; empty when word does not start with it. */
export function linkQueryOf(word: string, prefix = "[["): string {
  const rest = restOf(word, prefix);
  if (rest === null) return "";
  const bar = rest.indexOf("|");
  return bar === -1 ? rest : rest.slice(0, bar);
}

/** The cleaned alias typed after the first "|", or the empty string. */
export function linkAliasOf(word: string, prefix = "[["): string {
  const rest = restOf(word, prefix);
  if (rest === null) return "";
  const bar = rest.indexOf("|");
  return bar === -1 ? "" : cleanLinkAlias(rest.slice(bar + 1));
}

export function isCaretAfterPipe(word: string, caret: number, prefix = "[["): boolean {
  if (typeof word !== "string" || !word.startsWith(prefix)) return false;
  const bar = word.indexOf("|", prefix.length);
  return bar !== -1 && bar < caret;
}

/** The word up to and including the first closing token, else cut at the caret. */
export function trimToClosingToken(word: string, caret: number, token = "]]"): string {
  const w = typeof word === "string" ? word : "";
  const at = token ? w.indexOf(token) : -1;
  if (at !== -1) return w.slice(0, at + token.length);
  const c = Math.max(0, Math.min(w.length, Number.isFinite(caret) ? Math.trunc(caret) : w.length));
  return w.slice(0, c);
}

export function isBlockRefQuery(query: string): boolean {
  return typeof query === "string" && query.startsWith("#");
}

export function blockRefQueryText(query: string): string {
  if (typeof query !== "string") return "";
  return (query.startsWith("#") ? query.slice(1) : query).trim();
}

/** A completion item that stands for a block of the current memo. */
export interface BlockRefItem {
  blockRef: true;
  anchor: string;
  line: number;
  preview: string;
}

export function isBlockRefItem(item: unknown): item is BlockRefItem {
  return typeof item === "object" && item !== null && (item as { blockRef?: unknown }).blockRef === true;
}

export interface LinkAliasCaret {
  /** The "|" to insert, or null when the link already has one. */
  insert: { at: number; text: string } | null;
  /** Caret position after the insertion. */
  caret: number;
}

/**
 * For a selection wholly inside one memo or title link (outside code, not an embed): where the caret
 * goes to type an alias, inserting the "|" first when the link has none.
 */
export function linkAliasCaret(text: string, from: number, to: number): LinkAliasCaret | null {
  if (typeof text !== "string" || !(to > from)) return null;
  const masked = maskCodeSpans(text);
  const candidates = [...parseMemoLinks(text), ...parseTitleLinks(text)];
  for (const link of candidates) {
    const end = link.index + link.raw.length;
    if (from < link.index || to > end) continue;
    if (!masked.startsWith(link.raw, link.index)) continue;
    if (link.index > 0 && text[link.index - 1] === "!") continue;
    if (link.raw.includes("|")) return { insert: null, caret: end - 2 };
    return { insert: { at: end - 2, text: "|" }, caret: end - 1 };
  }
  return null;
}
