// Wiki links between memos, title links, placeholders and embeds.
// Offsets are UTF-16 code units; lengths of display cuts count code points.

import {
  collapseBlankRuns,
  cutWithEllipsis,
  guardedMatches,
  sliceCodePoints,
  stripSpacesBeforeLineBreaks,
} from "./internal";

const UID = "[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?";

export const MEMO_LINK_SOURCE = `\\[\\[memo:(${UID})(?:#([^\\]\\n|]+))?(?:\\|([^\\]\\n]*))?\\]\\]`;
export const BOARD_EMBED_SOURCE = `!\\[\\[board:(${UID})\\]\\]`;
export const TITLE_LINK_SOURCE =
  "\\[\\[(?!memo:)(?!board:)(?:new:)?(?=[^\\]\\n|]*[^\\s\\]\\n|])([^\\]\\n|]+)(?:\\|([^\\]\\n]*))?\\]\\]";
export const PLACEHOLDER_LINK_SOURCE = "\\[\\[\\s*\\|(?=[^\\]\\n]*[^\\s\\]\\n])([^\\]\\n]+)\\]\\]";

const MEMO_LINK_STICKY = new RegExp(MEMO_LINK_SOURCE, "y");
const TITLE_LINK_STICKY = new RegExp(TITLE_LINK_SOURCE, "y");
const PLACEHOLDER_STICKY = new RegExp(PLACEHOLDER_LINK_SOURCE, "y");
const MEMO_EMBED_WHOLE = new RegExp(`^\\s*!${MEMO_LINK_SOURCE}\\s*$`);
const BOARD_EMBED_WHOLE = new RegExp(`^\\s*${BOARD_EMBED_SOURCE}\\s*$`);

export interface MemoLink {
  uid: string;
  /** Empty when absent. */
  anchor: string;
  /** Trimmed; empty when absent. */
  alias: string;
  /** From "[[" to "]]", without a leading "!". */
  raw: string;
  /** Offset of the first "[". */
  index: number;
}

export interface TitleLink {
  /** As written (not trimmed), without "new:". */
  title: string;
  alias: string;
  raw: string;
  index: number;
}

export interface PlaceholderLink {
  alias: string;
  raw: string;
  index: number;
}

export interface MemoEmbed {
  uid: string;
  anchor: string;
  alias: string;
}

export interface BoardEmbed {
  uid: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

function toMemoLink(m: RegExpExecArray): MemoLink {
  return { uid: m[1], anchor: m[2] ?? "", alias: (m[3] ?? "").trim(), raw: m[0], index: m.index };
}

function* memoLinkMatches(text: string): Generator<RegExpExecArray> {
  yield* guardedMatches(text, MEMO_LINK_STICKY, "[[memo:", "]", "]");
}

function* titleLinkMatches(text: string): Generator<RegExpExecArray> {
  yield* guardedMatches(text, TITLE_LINK_STICKY, "[[", "]", "]");
}

/** Every memo link in text order (embeds included); code is not masked here. */
export function parseMemoLinks(text: string): MemoLink[] {
  const t = str(text);
  const out: MemoLink[] = [];
  if (!t.includes("[[memo:")) return out;
  for (const m of memoLinkMatches(t)) out.push(toMemoLink(m));
  return out;
}

/** Every title link («[[Title]]», «[[new:Title|alias]]») in text order. */
export function parseTitleLinks(text: string): TitleLink[] {
  const t = str(text);
  const out: TitleLink[] = [];
  if (!t.includes("[[")) return out;
  for (const m of titleLinkMatches(t)) {
    out.push({ title: m[1], alias: (m[2] ?? "").trim(), raw: m[0], index: m.index });
  }
  return out;
}

/** Every draft placeholder «[[|alias]]» in text order. */
export function parsePlaceholderLinks(text: string): PlaceholderLink[] {
  const t = str(text);
  const out: PlaceholderLink[] = [];
  if (!t.includes("[[")) return out;
  for (const m of guardedMatches(t, PLACEHOLDER_STICKY, "[[", "]", "]", true)) {
    out.push({ alias: m[1].trim(), raw: m[0], index: m.index });
  }
  return out;
}

/** One wiki link of any kind found by `scanWikiLinks`. */
export type WikiLinkMatch =
  | { kind: "memo"; index: number; raw: string; uid: string; anchor: string; alias: string }
  | { kind: "placeholder"; index: number; raw: string; alias: string }
  | { kind: "title"; index: number; raw: string; title: string; alias: string };

/**
 * Memo, placeholder and title links of text in one list, leftmost first and never overlapping, as one
 * pattern of the three would find them. Each kind is found with its guarded matcher, so the cost stays
 * linear in the text however many "[[" it holds; aliases are as written (not trimmed).
 */
export function scanWikiLinks(text: string): WikiLinkMatch[] {
  const t = str(text);
  if (!t.includes("[[")) return [];
  const found: WikiLinkMatch[] = [];
  if (t.includes("[[memo:")) {
    for (const m of memoLinkMatches(t)) found.push({ kind: "memo", index: m.index, raw: m[0], uid: m[1], anchor: m[2] ?? "", alias: m[3] ?? "" });
  }
  for (const m of guardedMatches(t, PLACEHOLDER_STICKY, "[[", "]", "]", true)) found.push({ kind: "placeholder", index: m.index, raw: m[0], alias: m[1] });
  for (const m of titleLinkMatches(t)) found.push({ kind: "title", index: m.index, raw: m[0], title: m[1], alias: m[2] ?? "" });
  found.sort((a, b) => a.index - b.index);
  const out: WikiLinkMatch[] = [];
  let end = 0;
  for (const m of found) {
    if (m.index < end) continue;
    out.push(m);
    end = m.index + m.raw.length;
  }
  return out;
}

/** The embed when the whole text is one memo embed surrounded only by whitespace. */
export function parseMemoEmbed(text: string): MemoEmbed | null {
  const t = str(text);
  if (!t.includes("![[memo:")) return null;
  const m = MEMO_EMBED_WHOLE.exec(t);
  if (!m) return null;
  return { uid: m[1], anchor: m[2] ?? "", alias: (m[3] ?? "").trim() };
}

/** The board embed when the whole text is one «![[board:uid]]» surrounded only by whitespace. */
export function parseBoardEmbed(text: string): BoardEmbed | null {
  const t = str(text);
  if (!t.includes("![[board:")) return null;
  const m = BOARD_EMBED_WHOLE.exec(t);
  return m ? { uid: m[1] } : null;
}

// ---------------------------------------------------------------------------------------------
// Code masking

/** Ranges [start, end) of code spans: three-backtick spans first, then one-backtick spans. */
export function codeSpanRanges(text: string): Array<[number, number]> {
  const t = str(text);
  const ranges: Array<[number, number]> = [];
  if (!t.includes("`")) return ranges;
  const fenced: Array<[number, number]> = [];
  const triple = /```[\s\S]*?```/g;
  for (let m = triple.exec(t); m; m = triple.exec(t)) fenced.push([m.index, m.index + m[0].length]);
  // Single-backtick spans are searched outside the three-backtick spans only.
  let cursor = 0;
  const single = /`[^`\n]*`/g;
  const scan = (from: number, to: number) => {
    const part = t.slice(from, to);
    single.lastIndex = 0;
    for (let m = single.exec(part); m; m = single.exec(part)) {
      ranges.push([from + m.index, from + m.index + m[0].length]);
    }
  };
  for (const [s, e] of fenced) {
    scan(cursor, s);
    ranges.push([s, e]);
    cursor = e;
  }
  scan(cursor, t.length);
  ranges.sort((a, b) => a[0] - b[0]);
  return ranges;
}

/** Every character of a code span other than a line break becomes a space (offsets stay). */
export function maskCodeSpans(text: string): string {
  const t = str(text);
  const ranges = codeSpanRanges(t);
  if (ranges.length === 0) return t;
  let out = "";
  let cursor = 0;
  for (const [s, e] of ranges) {
    out += t.slice(cursor, s) + t.slice(s, e).replace(/[^\r\n]/g, " ");
    cursor = e;
  }
  return out + t.slice(cursor);
}

const outsideCode = (masked: string, index: number, raw: string) => masked.startsWith(raw, index);

// ---------------------------------------------------------------------------------------------
// Queries

/** Memo links outside code, first occurrence of each uid + "#" + anchor, in text order. */
export function uniqueMemoLinks(text: string): MemoLink[] {
  const t = str(text);
  if (!t.includes("[[memo:")) return [];
  const seen = new Set<string>();
  const out: MemoLink[] = [];
  for (const link of parseMemoLinks(maskCodeSpans(t))) {
    const key = `${link.uid}#${link.anchor}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(link);
  }
  return out;
}

/** Up to `max` paragraphs that link to uid, each cut to `maxLength` code points plus "…". */
export function memoLinkContexts(text: string, uid: string, max = 3, maxLength = 200): string[] {
  const t = str(text);
  const out: string[] = [];
  if (!uid || !t.includes("[[memo:")) return out;
  for (const raw of t.split("\n\n")) {
    if (out.length >= max) break;
    const para = raw.trim();
    if (!para) continue;
    if (!parseMemoLinks(para).some((l) => l.uid === uid)) continue;
    out.push(cutWithEllipsis(para, maxLength));
  }
  return out;
}

const TAG_RUN_CHAR = /^[\p{L}\p{N}\p{S}_\-/]$/u;

/**
 * Tells whether an occurrence starts inside a hashtag: walking back over letters, numbers, symbols,
 * "_", "-" and "/" leads to a "#". Positions are asked in increasing order; the walk stops where the
 * previous one started, so a long run of such characters is walked once in all.
 */
function hashtagTester(text: string): (at: number) => boolean {
  let lastAt = -1;
  let lastRunStart = -1;
  return (at: number) => {
    let i = at;
    let reachedPrevious = false;
    while (i > 0) {
      if (i === lastAt) {
        reachedPrevious = true;
        break;
      }
      let start = i - 1;
      const c = text.charCodeAt(start);
      if (c >= 0xdc00 && c <= 0xdfff && start > 0) {
        const h = text.charCodeAt(start - 1);
        if (h >= 0xd800 && h <= 0xdbff) start--;
      }
      if (!TAG_RUN_CHAR.test(text.slice(start, i))) break;
      i = start;
    }
    const runStart = reachedPrevious ? lastRunStart : i;
    lastAt = at;
    lastRunStart = runStart;
    return runStart > 0 && text[runStart - 1] === "#";
  };
}

/**
 * Offset of the first occurrence of term that is outside code, does not start inside a memo link and
 * is not part of a hashtag; -1 when there is none.
 */
export function findUnlinkedMention(text: string, term: string): number {
  const t = str(text);
  const q = str(term);
  if (!q) return -1;
  let at = t.indexOf(q);
  if (at === -1) return -1;
  const masked = maskCodeSpans(t);
  const links = parseMemoLinks(t);
  const insideHashtag = hashtagTester(t);
  let li = 0;
  while (at !== -1) {
    while (li < links.length && links[li].index + links[li].raw.length <= at) li++;
    const inLink = li < links.length && links[li].index <= at;
    const inCode = !masked.startsWith(q, at);
    if (!inLink && !inCode && !insideHashtag(at)) return at;
    at = t.indexOf(q, at + 1);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Builders

export function cleanLinkTitle(title: string): string {
  return str(title).replace(/[[\]|\r\n]/g, "").trim();
}

export function cleanLinkAlias(alias: string): string {
  return str(alias).replace(/[\]|\r\n]/g, "").trim();
}

export function buildMemoLink(uid: string, alias?: string | null): string {
  const a = cleanLinkAlias(alias ?? "");
  return a ? `[[memo:${uid}|${a}]]` : `[[memo:${uid}]]`;
}

export function buildBlockRefLink(uid: string, anchor: string, alias?: string | null): string {
  const a = sliceCodePoints(cleanLinkAlias(alias ?? ""), 40).trim();
  return a ? `[[memo:${uid}#${anchor}|${a}]]` : `[[memo:${uid}#${anchor}]]`;
}

export function buildPlaceholderLink(alias?: string | null): string {
  const a = cleanLinkAlias(alias ?? "");
  return a ? `[[|${a}]]` : "[[]]";
}

export function titleLink(title: string): string {
  const t = cleanLinkTitle(title);
  return t ? `[[${t}]]` : "";
}

export function newTitleLink(title: string): string {
  const t = cleanLinkTitle(title);
  return t ? `[[new:${t}]]` : str(title).trim();
}

export function newTitleLinkWithAlias(title: string, alias?: string | null): string {
  const t = cleanLinkTitle(title);
  const a = str(alias).replace(/[[\]\r\n]/g, "").trim();
  if (t && a) return `[[new:${t}|${a}]]`;
  if (t) return newTitleLink(title);
  return newTitleLink(str(alias));
}

// ---------------------------------------------------------------------------------------------
// Rewriting

interface Replacement {
  index: number;
  length: number;
  text: string;
}

function applyReplacements(text: string, reps: Replacement[]): string {
  if (reps.length === 0) return text;
  let out = "";
  let cursor = 0;
  for (const r of reps) {
    out += text.slice(cursor, r.index) + r.text;
    cursor = r.index + r.length;
  }
  return out + text.slice(cursor);
}

/** Turns every title link naming `title` (with or without "new:") into a link to uid. */
export function resolveTitleLinks(text: string, title: string, uid: string): string {
  const t = str(text);
  if (!t.includes("[[") || !uid) return t;
  const wanted = newTitleLink(title);
  if (!wanted) return t;
  const masked = maskCodeSpans(t);
  const reps: Replacement[] = [];
  for (const link of parseTitleLinks(t)) {
    if (!outsideCode(masked, link.index, link.raw)) continue;
    if (newTitleLink(link.title) !== wanted) continue;
    const next = link.alias ? `[[memo:${uid}|${link.alias}]]` : `[[memo:${uid}]]`;
    reps.push({ index: link.index, length: link.raw.length, text: next });
  }
  return applyReplacements(t, reps);
}

/** Points every «[[memo:oldUid» followed by "#", "|" or "]" at newUid (outside code). */
export function retargetMemoLinks(text: string, oldUid: string, newUid: string): string {
  const t = str(text);
  if (!oldUid || !newUid || oldUid === newUid) return t;
  const needle = `[[memo:${oldUid}`;
  let at = t.indexOf(needle);
  if (at === -1) return t;
  const masked = maskCodeSpans(t);
  const reps: Replacement[] = [];
  while (at !== -1) {
    const after = t[at + needle.length];
    if ((after === "#" || after === "|" || after === "]") && outsideCode(masked, at, needle)) {
      reps.push({ index: at, length: needle.length, text: `[[memo:${newUid}` });
    }
    at = t.indexOf(needle, at + needle.length);
  }
  return applyReplacements(t, reps);
}

/** Each memo link outside code becomes its alias (a link without one disappears). */
export function replaceMemoLinksWithAliases(text: string | null | undefined): string {
  let t = str(text);
  if (!t.includes("[[")) return t;
  for (let pass = 0; pass < 3; pass++) {
    if (!t.includes("[[memo:")) break;
    const masked = maskCodeSpans(t);
    const reps: Replacement[] = [];
    for (const link of parseMemoLinks(t)) {
      if (!outsideCode(masked, link.index, link.raw)) continue;
      reps.push({ index: link.index, length: link.raw.length, text: link.alias });
    }
    if (reps.length === 0) break;
    t = applyReplacements(t, reps);
  }
  return t;
}

export function memoPlainText(text: string | null | undefined): string {
  return replaceMemoLinksWithAliases(text).replace(/\s+/g, " ").trim();
}

const isSpaceOrTab = (ch: string | undefined) => ch === " " || ch === "\t";

function stripLinksInPart(part: string, first: boolean): { text: string; changed: boolean } {
  const links = parseMemoLinks(part);
  if (links.length === 0) return { text: part, changed: false };
  let out = "";
  let cursor = 0;
  for (const link of links) {
    if (link.index < cursor) continue;
    let s = link.index;
    while (s > cursor && isSpaceOrTab(part[s - 1])) s--;
    let e = link.index + link.raw.length;
    const afterStart = e;
    while (e < part.length && isSpaceOrTab(part[e])) e++;
    const before = part.slice(s, link.index);
    const after = part.slice(afterStart, e);
    let replacement: string;
    if (before) {
      replacement = after;
    } else {
      const startsLine = s === 0 ? first : part[s - 1] === "\n";
      replacement = startsLine ? "" : after;
    }
    out += part.slice(cursor, s) + replacement;
    cursor = e;
  }
  out += part.slice(cursor);
  out = collapseBlankRuns(stripSpacesBeforeLineBreaks(out));
  return { text: out, changed: true };
}

/** The text with memo links removed (code spans kept), for copying an article without provenance links. */
export function stripMemoLinks(text: string): string {
  const t = str(text);
  if (!t.includes("[[memo:")) return t;
  const ranges = codeSpanRanges(t);
  let out = "";
  let cursor = 0;
  let first = true;
  for (const [s, e] of ranges) {
    out += stripLinksInPart(t.slice(cursor, s), first).text + t.slice(s, e);
    cursor = e;
    first = false;
  }
  out += stripLinksInPart(t.slice(cursor), first).text;
  return out;
}
