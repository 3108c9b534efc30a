// What the "[[" popup lists and writes: memos by title (recent ones, or search results for a query), or the
// current memo's headings and anchored blocks after "#"; choosing one writes a memo link.

import { buildBlockRefLink, buildMemoLink, cleanLinkAlias } from "../../format/links";
import { ensureBlockAnchor, listBlockAnchors, type BlockAnchorEntry } from "../../format/blockAnchors";
import { firstTextLine } from "../../format/titles";
import type { TextEdit } from "../commands/edit";

export interface LinkMemo {
  name: string;
  content: string;
  creator?: string;
  displayTime?: { seconds: bigint | number | string } | null;
}

export type LinkItem<M extends LinkMemo = LinkMemo> = { kind: "memo"; memo: M } | { kind: "anchor"; entry: BlockAnchorEntry };

const seconds = (m: LinkMemo) => Number(m.displayTime?.seconds ?? 0);
export const uidOf = (name: string) => name.slice(name.lastIndexOf("/") + 1);

/** The user's memos among cached lists: no duplicates, not the current memo, newest display time first. */
export function recentMemos<M extends LinkMemo>(lists: readonly (readonly M[])[], creator: string, exclude?: string): M[] {
  const seen = new Set<string>();
  const out: M[] = [];
  for (const list of lists) {
    for (const m of list) {
      if (seen.has(m.name) || m.name === exclude || (creator && m.creator !== creator)) continue;
      seen.add(m.name);
      out.push(m);
    }
  }
  return out.sort((a, b) => seconds(b) - seconds(a));
}

/** Memos whose title holds the query (any case), without the current memo. */
export function matchingMemos<M extends LinkMemo>(memos: readonly M[], query: string, exclude?: string): M[] {
  const q = query.trim().toLowerCase();
  return memos.filter((m) => m.name !== exclude && (!q || firstTextLine(m.content).toLowerCase().includes(q)));
}

/** The filters of the memo list requests: the user's memos, or those holding the query. */
export function recentFilter(userId: string): string {
  return `creator_id == ${userId}`;
}
export function searchFilter(userId: string, query: string): string {
  return `${recentFilter(userId)} && content.contains(${JSON.stringify(query)})`;
}

/** A title cut around its first match: "…" and the last 12 characters before it when more precede it. */
export function markMatch(title: string, query: string): { lead: string; match: string; tail: string } {
  const q = query.trim();
  const at = q ? title.toLowerCase().indexOf(q.toLowerCase()) : -1;
  if (at < 0) return { lead: title, match: "", tail: "" };
  const before = [...title.slice(0, at)];
  const lead = before.length > 12 ? `…${before.slice(-12).join("")}` : before.join("");
  return { lead, match: title.slice(at, at + q.length), tail: title.slice(at + q.length) };
}

/** Headings and anchored blocks of the text whose preview or anchor holds the text after "#". */
export function anchorItems(text: string, query: string): BlockAnchorEntry[] {
  const q = query.trim().toLowerCase();
  return listBlockAnchors(text, 50).filter((e) => !q || e.preview.toLowerCase().includes(q) || e.anchor.slice(1).toLowerCase().includes(q));
}

/** The alias typed after "|" in the word from "[[" on. */
export function typedAlias(word: string): string {
  const body = word.replace(/^\[\[/, "").replace(/\]\]$/, "");
  const bar = body.indexOf("|");
  return bar >= 0 ? body.slice(bar + 1) : "";
}

/** The edit that replaces the typed word (at `from`) by a link to the memo. */
export function memoChoiceEdit(uid: string, word: { from: number; text: string }, pendingAlias: string | null): TextEdit {
  const alias = cleanLinkAlias(typedAlias(word.text) || pendingAlias || "");
  const insert = buildMemoLink(uid, alias);
  return {
    changes: [{ from: word.from, to: word.from + word.text.length, insert }],
    selection: { anchor: word.from + insert.length },
    userEvent: "input.complete",
  };
}

/**
 * The edit that gives the chosen block an anchor when it has none (on its last line) and replaces the typed
 * word by a link to it; null when the typed word is gone.
 */
export function anchorChoiceEdit(text: string, uid: string, entry: BlockAnchorEntry, word: { from: number; text: string }, pendingAlias: string | null): TextEdit | null {
  const ensured = ensureBlockAnchor(text, entry.line);
  if (!ensured) return null;
  // The typed word where it was, else its nearest occurrence.
  let from = word.from;
  if (text.slice(from, from + word.text.length) !== word.text) {
    const before = text.lastIndexOf(word.text, from);
    const after = text.indexOf(word.text, from);
    const pick = [before, after].filter((p) => p >= 0).sort((a, b) => Math.abs(a - from) - Math.abs(b - from));
    if (!pick.length) return null;
    from = pick[0];
  }
  const alias = cleanLinkAlias(typedAlias(word.text) || pendingAlias || "");
  const insert = buildBlockRefLink(uid, ensured.anchor.replace(/^\^?/, "^"), alias);
  const changes: { from: number; to: number; insert: string }[] = [];
  let shift = 0;
  if (ensured.changed) {
    const lines = text.split("\n");
    let lineFrom = 0;
    for (let i = 0; i < ensured.line; i++) lineFrom += lines[i].length + 1;
    const lineTo = lineFrom + lines[ensured.line].length;
    // The typed word on the very line that gets the anchor: nothing sensible to write.
    if (lineFrom <= from + word.text.length && lineTo >= from) return null;
    changes.push({ from: lineFrom, to: lineTo, insert: ensured.lineText });
    if (lineTo <= from) shift = ensured.lineText.length - (lineTo - lineFrom);
  }
  changes.push({ from, to: from + word.text.length, insert });
  return { changes, selection: { anchor: from + shift + insert.length }, userEvent: "input.complete" };
}
