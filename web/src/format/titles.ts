// Titles, subtitles and one-line summaries derived from memo Markdown.

import { codePointLength, cutWithEllipsis, sliceCodePoints } from "./internal";
import { memoPlainText, replaceMemoLinksWithAliases } from "./links";
import { blockTextForAnchor, stripBlockAnchor } from "./blockAnchors";
import { parseFrontmatter } from "./frontmatter";
import { removeFootnoteDefinitions } from "./footnotes";
import { isMarkerLine } from "./markers";
import { isAiCacheLine } from "./aiCache";

export interface MemoTextSource {
  content: string;
  /** Seconds since the epoch; absent or zero when unknown. */
  displayTime?: number | null;
}

/**
 * Ranges of «[label](target)» (or «![label](target)» when `image`) on single lines, found without
 * backtracking regular expressions so that long runs of brackets stay linear.
 */
export function bracketLinkRanges(text: string, image: boolean): Array<{ start: number; end: number; label: string }> {
  const out: Array<{ start: number; end: number; label: string }> = [];
  const prefix = image ? "![" : "[";
  let p = text.indexOf(prefix);
  let close = -2;
  let paren = -2;
  let nl = -2;
  const nextNl = (from: number) => {
    if (nl !== -1 && nl < from) nl = text.indexOf("\n", from);
    return nl === -1 ? Infinity : nl;
  };
  while (p !== -1) {
    const labelStart = p + prefix.length;
    if (close !== -1 && close < labelStart) close = text.indexOf("]", labelStart);
    if (close === -1) break;
    let ok = close < nextNl(p) && text[close + 1] === "(";
    if (ok) {
      if (paren !== -1 && paren < close + 2) paren = text.indexOf(")", close + 2);
      if (paren === -1) break;
      ok = paren < nextNl(close);
    }
    if (ok) {
      out.push({ start: p, end: paren + 1, label: text.slice(labelStart, close) });
      p = text.indexOf(prefix, paren + 1);
    } else {
      p = text.indexOf(prefix, p + 1);
    }
  }
  return out;
}

/** Replaces each bracket link range by `replace(label)`, optionally eating the spaces after it. */
export function replaceBracketLinks(
  text: string,
  image: boolean,
  replace: (label: string) => string,
  eatFollowingWhitespace = false,
): string {
  if (!text.includes(image ? "![" : "[")) return text;
  const ranges = bracketLinkRanges(text, image);
  if (ranges.length === 0) return text;
  let out = "";
  let cursor = 0;
  for (const r of ranges) {
    if (r.start < cursor) continue;
    out += text.slice(cursor, r.start) + replace(r.label);
    let end = r.end;
    if (eatFollowingWhitespace) while (end < text.length && /\s/.test(text[end])) end++;
    cursor = end;
  }
  return out + text.slice(cursor);
}

/** Removes «[^id]» references, scanning forward so that runs of "[^" without "]" stay linear. */
function removeFootnoteRefs(text: string): string {
  let out = "";
  let cursor = 0;
  let p = text.indexOf("[^");
  while (p !== -1) {
    let q = p + 2;
    while (q < text.length && text[q] !== "]" && !/\s/.test(text[q])) q++;
    if (q > p + 2 && text[q] === "]") {
      out += text.slice(cursor, p);
      cursor = q + 1;
      p = text.indexOf("[^", q + 1);
    } else {
      p = text.indexOf("[^", Math.max(p + 1, q - 1));
    }
  }
  return cursor === 0 ? text : out + text.slice(cursor);
}
const TASK_PREFIX = /^[ \t]*(?:[-*+]|\d+[.)])[ \t]+\[[ xX]\][ \t]*/gm;
const LIST_MARKER = /^[ \t]*(?:[-*+]|\d+[.)])[ \t]+/gm;
const QUOTE_MARKER = /^[ \t]*> ?/gm;
const HEADING_MARK = /^[ \t]*#{1,6}(?:[ \t]+|$)/gm;

/** Markdown markup removed, line structure kept. HTML comments stay. */
export function plainTextOfMarkdown(text: string): string {
  let t = replaceMemoLinksWithAliases(typeof text === "string" ? text : "");
  if (t.includes("[^")) t = removeFootnoteRefs(t);
  t = replaceBracketLinks(t, true, () => "");
  t = replaceBracketLinks(t, false, (label) => label);
  t = t.replace(TASK_PREFIX, "").replace(LIST_MARKER, "").replace(QUOTE_MARKER, "").replace(HEADING_MARK, "");
  if (t.includes("*")) t = t.replace(/\*\*(.+?)\*\*/g, "$1");
  if (t.includes("__")) t = t.replace(/__(.+?)__/g, "$1");
  if (t.includes("*")) t = t.replace(/\*(.+?)\*/g, "$1");
  if (t.includes("_")) t = t.replace(/_(.+?)_/g, "$1");
  if (t.includes("~~")) t = t.replace(/~~(.+?)~~/g, "$1");
  if (t.includes("`")) t = t.replace(/`([^`\n]+)`/g, "$1");
  return t;
}

export function collapseWhitespace(text: string): string {
  return (typeof text === "string" ? text : "").replace(/\s+/g, " ").trim();
}

export function normalizedText(text: string): string {
  return collapseWhitespace(plainTextOfMarkdown(text));
}

// Lines that carry no words of their own: an attachment marker alone or the hidden AI cache line
// would otherwise become a memo's title («<!--img:attachments/…-->»).
function titleTextOfLine(line: string): string {
  const l = line.endsWith("\r") ? line.slice(0, -1) : line;
  if (l.includes("<!--") && (isMarkerLine(l) || isAiCacheLine(l))) return "";
  // The editor's paragraph indent is U+200B followed by tabs; it is not part of the words.
  const words = normalizedText(stripBlockAnchor(l));
  return words.includes("\u200b") ? collapseWhitespace(words.replace(/\u200b/g, "")) : words;
}

/** The n-th (0-based) non-empty text line, markup removed and whitespace collapsed. */
export function nthTextLine(text: string, n: number): string {
  if (typeof text !== "string" || !Number.isInteger(n) || n < 0) return "";
  let found = -1;
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf("\n", start);
    if (end === -1) end = text.length;
    const line = titleTextOfLine(text.slice(start, end));
    if (line !== "" && ++found === n) return line;
    start = end + 1;
  }
  return "";
}

/** A memo's title. */
export function firstTextLine(text: string): string {
  return nthTextLine(text, 0);
}

const contentOf = (memo: MemoTextSource | null | undefined) => (memo && typeof memo.content === "string" ? memo.content : "");

export function linkTargetTitle(memo: MemoTextSource | null | undefined, anchor?: string | null, alias?: string | null): string {
  const fromAlias = memoPlainText(alias ?? "");
  if (fromAlias) return fromAlias;
  const content = contentOf(memo);
  if (anchor) {
    const block = blockTextForAnchor(content, anchor);
    if (block !== null) {
      const title = firstTextLine(block);
      if (title) return title;
    }
  }
  return firstTextLine(content);
}

export function memoCardTitle(memo: MemoTextSource | null | undefined, anchor?: string | null, alias?: string | null): string {
  return cutWithEllipsis(linkTargetTitle(memo, anchor, alias), 24);
}

export function linkTargetLabel(memo: MemoTextSource | null | undefined, anchor?: string | null, alias?: string | null): string {
  const title = linkTargetTitle(memo, anchor, alias);
  return anchor ? `${title} #${anchor}` : title;
}

const pad = (n: number) => String(n).padStart(2, "0");

export function memoCardSubtitle(memo: MemoTextSource | null | undefined): string {
  const second = nthTextLine(contentOf(memo), 1);
  if (second) return second;
  const seconds = Number(memo?.displayTime ?? 0);
  if (!(seconds > 0) || !Number.isFinite(seconds)) return "";
  const d = new Date(seconds * 1000);
  if (Number.isNaN(d.getTime())) return "";
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

const TITLE_LEAD = /^\s*(?:[#>*+-]+\s*|\d+[.)]\s+)*/;
const TITLE_CUT = /[。！？!?]/g;

/** A short title from the first usable line, at most maxLength code points plus "…". */
export function firstLineTitle(text: string, maxLength: number): string {
  if (typeof text !== "string") return "";
  const max = Math.max(0, Math.trunc(Number(maxLength) || 0));
  for (const raw of text.split("\n")) {
    let line = raw.replace(TITLE_LEAD, "").trim();
    if (!line) continue;
    line = collapseWhitespace(line);
    if (line.includes("]") || line.includes("|")) continue;
    TITLE_CUT.lastIndex = 0;
    for (let m = TITLE_CUT.exec(line); m; m = TITLE_CUT.exec(line)) {
      const before = line.slice(0, m.index).trim();
      if (before) {
        line = before;
        break;
      }
    }
    if (codePointLength(line) > max) line = sliceCodePoints(line, max).trim() + "…";
    if (line && line !== "…") return line;
  }
  return "";
}

const TAG_TOKEN_ONLY = /^#[^\s#]+$/;
const LEADING_TAGS = /^(?:#[^\s#]+(?:\s+|$))+/;

function dropTrailingTags(segment: string): string {
  let s = segment;
  for (;;) {
    let i = s.length;
    while (i > 0 && !/\s/.test(s[i - 1])) i--;
    const token = s.slice(i);
    if (!TAG_TOKEN_ONLY.test(token)) return s;
    let j = i;
    while (j > 0 && /\s/.test(s[j - 1])) j--;
    s = s.slice(0, j);
    if (s === "") return s;
  }
}

/** One-line plain summary without frontmatter, footnote definitions and marginal tags. */
export function memoSummary(text: string): string {
  const t = typeof text === "string" ? text : "";
  const fm = parseFrontmatter(t);
  let body = fm.kind === "broken" ? t : fm.body;
  body = removeFootnoteDefinitions(body);
  const segments: Array<{ code: boolean; text: string }> = [];
  let code = false;
  let buf: string[] = [];
  const flush = () => {
    const joined = buf.join("\n");
    const s = code ? collapseWhitespace(joined) : normalizedText(joined);
    if (s) segments.push({ code, text: s });
    buf = [];
  };
  for (const raw of body.split("\n")) {
    if (raw.startsWith("```")) {
      flush();
      code = !code;
      continue;
    }
    // Marker and cache lines are not prose (see titleTextOfLine).
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    if (!code && line.includes("<!--") && (isMarkerLine(line) || isAiCacheLine(line))) continue;
    buf.push(raw);
  }
  flush();
  if (segments.length === 0) return "";
  const trimmed = segments.map((s) => ({ ...s }));
  if (!trimmed[0].code) trimmed[0].text = trimmed[0].text.replace(LEADING_TAGS, "").trim();
  const last = trimmed[trimmed.length - 1];
  if (!last.code) last.text = dropTrailingTags(last.text).trim();
  const kept = trimmed.filter((s) => s.text !== "");
  if (kept.length > 0) return kept.map((s) => s.text).join(" ");
  return segments.map((s) => s.text).join(" ");
}
