// A clipped article as its header shows it: title, meta, byline, the link card's own summary and the
// body without them. Built from the memo's text and link card; unchanged inputs give the same model.
import type { Memo } from "@quorvale/proto";
import { aiCacheFingerprint, isAiCacheLine, readAiCache, type MindMap } from "../format/aiCache";
import { plainTextOfMarkdown } from "../format/titles";
import { locateVoiceSummary, type VoiceSummary } from "../format/voiceSummary";
import { clipSource, codeLines, findClipHeader, isNoise, type ClipSource } from "./articleLines";

export interface ClipByline {
  author: string;
  authorUrl?: string;
  url?: string;
  publishedAt?: string;
  metrics: string[];
}

export interface ClipArticle {
  title: string;
  content: string;
  displayTime?: Date;
  characterCount: number;
  source: ClipSource;
  author: string;
  publisher: string;
  originalSummary: string;
  publishedAt: string;
  /** The publication date came from the link card (the byline then leaves its own date out). */
  cardPublishedAt: boolean;
  byline?: ClipByline;
  summary?: { data: VoiceSummary; source: "cache" | "content" };
  mindmap?: { data: MindMap; source: "cache" };
}

type ClipMemo = Pick<Memo, "content" | "linkCard" | "displayTime">;

const ESCAPED = /\\([!-/:-@[-`{-~])/g;

/** Markdown to plain text with backslash-escaped punctuation kept literally. */
function plainTitle(text: string): string {
  const kept: string[] = [];
  const guarded = text.replace(ESCAPED, (_, c: string) => String.fromCharCode(0xe000 + kept.push(c) - 1));
  return plainTextOfMarkdown(guarded)
    .replace(/[\ue000-\uf8ff]/g, (c) => kept[c.charCodeAt(0) - 0xe000] ?? c)
    .trim();
}

/** Drops noise lines, collapses blank runs and trims blank lines at both ends; code lines stay as they are. */
function tidyBody(lines: string[]): string {
  const code = codeLines(lines);
  const out: string[] = [];
  lines.forEach((line, i) => {
    if (code[i]) return void out.push(line);
    if (line.trim() === "") {
      if (out.length > 0 && out[out.length - 1]!.trim() !== "") out.push("");
      return;
    }
    if (!isNoise(line)) out.push(line);
  });
  while (out.length > 0 && out[out.length - 1]!.trim() === "") out.pop();
  return out.join("\n");
}

const TABLE_DELIMITER = /^\s*\|?\s*:?-{1,}:?\s*(?:\|\s*:?-{1,}:?\s*)*\|?\s*$/;
const HASHTAG = /(^|\s)(#[^\s#]+)/gu;
function isSpace(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 0xa0) return false;
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

/** Code points of a text without white space (as the regular expression \s counts it). */
function visibleLength(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    // A low surrogate completes a code point counted at its high half.
    if (!isSpace(c) && !(c >= 0xdc00 && c <= 0xdfff)) n++;
  }
  return n;
}

const LETTER_OR_DIGIT = /^[\p{L}\p{N}]$/u;

const UTF16 = new TextDecoder("utf-16le");

/**
 * Only the letters and digits of a text; plain ASCII and CJK ideographs decided without a pattern (the long
 * bodies). Kept code units go into one buffer: a slice per kept run cost more than the scan on long prose.
 * No lone surrogate is ever kept, so the decode is exact.
 */
function lettersAndDigits(t: string): string {
  const out = new Uint16Array(t.length);
  let n = 0;
  for (let i = 0; i < t.length; i++) {
    const c = t.charCodeAt(i);
    if (c < 128) {
      if ((c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122)) out[n++] = c;
    } else if ((c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf)) out[n++] = c;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < t.length) {
      if (LETTER_OR_DIGIT.test(t.slice(i, i + 2))) {
        out[n++] = c;
        out[n++] = t.charCodeAt(i + 1);
      }
      i++;
    } else if (LETTER_OR_DIGIT.test(t[i]!)) out[n++] = c;
  }
  return UTF16.decode(out.subarray(0, n));
}

interface BodyText {
  /** Code as written (without fence lines), prose as plain text with inline code literal. */
  plain: string;
  /** Characters of the prose's hashtags, which the count leaves out. */
  hashtags: number;
}

function bodyText(content: string): BodyText {
  const lines = content.split("\n");
  const code = codeLines(lines);
  const out: string[] = [];
  let hashtags = 0;
  const prose: string[] = [];
  const flushProse = () => {
    if (prose.length === 0) return;
    const parts = prose.join("\n").split(/(`[^`]+`)/);
    prose.length = 0;
    parts.forEach((part, i) => {
      if (i % 2 === 1) return void out.push(part.slice(1, -1));
      const plain = plainTextOfMarkdown(part);
      if (plain.includes("#")) for (const m of plain.matchAll(HASHTAG)) hashtags += visibleLength(m[2]!);
      out.push(plain);
    });
  };
  lines.forEach((line, i) => {
    if (code[i]) {
      flushProse();
      if (!/^ {0,3}(`{3,}|~{3,})/.test(line)) out.push(line);
      return;
    }
    if (line.includes("|") && line.includes("-") && TABLE_DELIMITER.test(line)) return;
    prose.push(line.includes("|") ? line.replace(/\|/g, " ") : line);
  });
  flushProse();
  return { plain: out.join("\n"), hashtags };
}

/** The body's length: code as written (without fence lines), prose as plain text without hashtags; no white space. */
export function clipCharacterCount(content: string): number {
  const { plain, hashtags } = bodyText(content);
  return visibleLength(plain) - hashtags;
}

/** Lower-case letters and digits of a text already in plain text (HTML tags as spaces, NFKC). */
function reducePlain(plain: string): string {
  const t = plain.includes("<") ? plain.replace(/<[^>]*>/g, " ") : plain;
  return lettersAndDigits(t.normalize("NFKC")).toLowerCase();
}

/** Lower-case letters and digits of a text read as plain text (HTML tags as spaces, NFKC). */
export function reduceForCompare(text: string): string {
  return reducePlain(plainTextOfMarkdown(text.replace(/<[^>]*>/g, " ")));
}

/**
 * Whether some run of at least `min` characters of `needle` occurs in `hay`. With `min` over half the
 * needle every such run covers the needle's middle, so only where that middle occurs is extended.
 */
function hasRunOf(needle: string, hay: string, min: number): boolean {
  const m = needle.length;
  const coreStart = m - min;
  const core = needle.slice(coreStart, min);
  for (let at = hay.indexOf(core); at !== -1; at = hay.indexOf(core, at + 1)) {
    let left = 0;
    while (coreStart - left - 1 >= 0 && at - left - 1 >= 0 && needle[coreStart - left - 1] === hay[at - left - 1]) left++;
    let right = 0;
    const needleEnd = min;
    const hayEnd = at + core.length;
    while (needleEnd + right < m && hayEnd + right < hay.length && needle[needleEnd + right] === hay[hayEnd + right]) right++;
    if (left + core.length + right >= min) return true;
  }
  return false;
}

/** The link card's summary when it says something the title and body do not. */
export function summaryAddsSomething(summary: string, title: string, body: string | BodyText): boolean {
  const s = reduceForCompare(summary);
  if (!s) return false;
  const t = reduceForCompare(title);
  const b = reducePlain(typeof body === "string" ? bodyText(body).plain : body.plain);
  if (s === t || s === b || b.includes(s)) return false;
  if (s.length < 2) return true;
  return !hasRunOf(s, b, Math.ceil(s.length * 0.8));
}

function dateOf(ts: Memo["displayTime"]): Date | undefined {
  if (!ts) return undefined;
  return new Date(Number(ts.seconds) * 1000 + Math.floor((ts.nanos ?? 0) / 1e6));
}

function build(memo: ClipMemo): ClipArticle {
  let text = (memo.content ?? "").replace(/\r\n?/g, "\n");
  const card = memo.linkCard;
  let summary: ClipArticle["summary"];
  const block = locateVoiceSummary(text);
  if (block) {
    summary = { data: block.summary, source: "content" };
    text = text.slice(0, block.start) + text.slice(block.end);
  }
  let lines = text.split("\n");
  let code = codeLines(lines);
  const cacheAt = lines.findIndex((l, i) => !code[i] && isAiCacheLine(l));
  let mindmap: ClipArticle["mindmap"];
  if (cacheAt !== -1) {
    const cache = readAiCache(lines[cacheAt]!);
    if (cache && (!cache.fingerprint || cache.fingerprint === aiCacheFingerprint(memo.content ?? ""))) {
      if (cache.summary) summary = { data: cache.summary, source: "cache" };
      if (cache.mindmap) mindmap = { data: cache.mindmap, source: "cache" };
    }
    lines = lines.filter((l, i) => code[i] || !isAiCacheLine(l));
    code = codeLines(lines);
  }
  const header = findClipHeader(lines.join("\n"));
  const sourceUrl = card?.resolvedUrl || card?.url || "";
  let title = "";
  if (header.title >= 0) title = plainTitle(/^ {0,3}#\s+(.+?)\s*$/.exec(lines[header.title]!)![1]!.replace(/\s+#+$/, ""));
  if (!title) title = card?.title.trim() || sourceUrl;
  const drop = new Set<number>();
  if (header.title >= 0) drop.add(header.title);
  if (header.byline) for (let i = header.byline.first; i <= header.byline.last; i++) drop.add(i);
  const content = tidyBody(lines.filter((_, i) => !drop.has(i)));
  let byline: ClipByline | undefined;
  if (header.byline) {
    const { author, authorUrl, url, publishedAt, metrics } = header.byline;
    byline = { author, metrics };
    if (authorUrl) byline.authorUrl = authorUrl;
    if (url) byline.url = url;
    if (publishedAt) byline.publishedAt = publishedAt;
  }
  const body = bodyText(content);
  const cardSummary = card?.summary.trim() ?? "";
  const cardDate = card?.publishedAt.trim() ?? "";
  return {
    title,
    content,
    displayTime: dateOf(memo.displayTime),
    characterCount: visibleLength(body.plain) - body.hashtags,
    source: clipSource(sourceUrl),
    author: card?.author.trim() || byline?.author || "",
    publisher: card?.publisher.trim() ?? "",
    originalSummary: cardSummary && summaryAddsSomething(cardSummary, title, body) ? cardSummary : "",
    publishedAt: cardDate || byline?.publishedAt || "",
    cardPublishedAt: cardDate !== "",
    ...(byline ? { byline } : {}),
    ...(summary ? { summary } : {}),
    ...(mindmap ? { mindmap } : {}),
  };
}

function keyOf(memo: ClipMemo): string {
  const c = memo.linkCard;
  const t = memo.displayTime;
  return JSON.stringify([c?.url, c?.resolvedUrl, c?.title, c?.author, c?.publisher, c?.summary, c?.publishedAt, t ? `${t.seconds}.${t.nanos}` : ""]);
}

// A few recent models: the editor, the card and the header ask for the same memo on every render.
const recent: { content: string; key: string; model: ClipArticle }[] = [];
const RECENT = 8;

/** The clip article model of a memo; unchanged content and link card give the same object. */
export function buildClipArticle(memo: ClipMemo): ClipArticle {
  const content = memo.content ?? "";
  const key = keyOf(memo);
  const hit = recent.findIndex((r) => r.content === content && r.key === key);
  if (hit !== -1) {
    const [entry] = recent.splice(hit, 1);
    recent.unshift(entry!);
    return entry!.model;
  }
  const model = build(memo);
  recent.unshift({ content, key, model });
  if (recent.length > RECENT) recent.pop();
  return model;
}

export interface ClipMediaNotice {
  images: number;
  videos: number;
  retryable: boolean;
}

const RETRYABLE = new Set(["timeout", "download_failed", "video_timeout", "video_download_failed"]);

/** The media still pointing at the original site, or null when every item was saved. */
export function clipMediaNotice(memo: Pick<Memo, "linkCard">): ClipMediaNotice | null {
  const external = (memo.linkCard?.media ?? []).filter((m) => m.status === "external");
  if (external.length === 0) return null;
  const videos = external.filter((m) => m.kind === "video").length;
  return { images: external.length - videos, videos, retryable: external.some((m) => RETRYABLE.has(m.errorCode)) };
}
