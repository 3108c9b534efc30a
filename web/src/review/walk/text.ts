// Text rules of the walk index: cleaning, hashtags, stop words, sentences, snippet windows.

import { codePointLength } from "../../format/counts";

export const STOP_WORDS: ReadonlySet<string> = new Set([
  "the", "is", "at", "which", "on", "a", "an", "and", "or", "but", "in", "with", "to", "for", "of", "as", "by",
  "this", "that", "的", "了", "和", "是", "在", "我", "有", "个", "就", "不", "一个", "这个", "那个", "可以",
  "如果", "但是",
]);

export const WEREAD_TAG = "微信读书";

const HASHTAG = /(?<![\w:/])(?!##)#([^\s[\],，、;；:：！!？?\n#]+)/g;
const SENTENCE_DELIMITER = /[，。！？；、!?;\r\n]+|[.,](?:\s+|$)/g;
const SPECIFIC_WORD = /^[\u4e00-\u9fa5]+$/;
const WORD_CHAR = /[\p{L}\p{M}\p{N}]/u;

export interface HashtagMatch {
  start: number;
  end: number;
  tag: string;
}

/** Hashtags of the text, leaving out those that lie wholly inside a web address. */
export function hashtagMatches(text: string): HashtagMatch[] {
  if (!text.includes("#")) return [];
  const urls = urlRanges(text);
  const out: HashtagMatch[] = [];
  for (const m of text.matchAll(HASHTAG)) {
    const start = m.index;
    const end = start + m[0].length;
    if (urls.some(([s, e]) => start >= s && end <= e)) continue;
    out.push({ start, end, tag: m[1] });
  }
  return out;
}

/**
 * The next index of `ch` at or after a position, for positions that only grow: each part of the text is
 * searched once, so a scan stays linear where a backtracking pattern would be quadratic on hostile text.
 */
function forwardFinder(text: string, ch: string): (from: number) => number {
  let last = -2;
  return (from) => {
    if (last === -1 || last >= from) return last;
    return (last = text.indexOf(ch, from));
  };
}

type Replacer = (text: string) => string;

/** "![alt](target)" out, as the pattern `!\[([^\]]*)\]\(([^)]+)\)` matches it. */
const dropImages: Replacer = (text) => {
  const close = forwardFinder(text, "]");
  const paren = forwardFinder(text, ")");
  let out = "";
  let cursor = 0;
  for (let i = text.indexOf("!["); i !== -1; i = text.indexOf("![", i)) {
    const j = close(i + 2);
    if (j === -1) break;
    if (text[j + 1] === "(") {
      const k = paren(j + 2);
      if (k === -1) break;
      if (k > j + 2) {
        out += text.slice(cursor, i) + " ";
        cursor = i = k + 1;
        continue;
      }
    }
    i++;
  }
  return out + text.slice(cursor);
};

/** "[text](target)" to its text, as `\[([^\]]+)\]\([^)]+\)` matches it. */
const linkTexts: Replacer = (text) => {
  const close = forwardFinder(text, "]");
  const paren = forwardFinder(text, ")");
  let out = "";
  let cursor = 0;
  for (let i = text.indexOf("["); i !== -1; i = text.indexOf("[", i)) {
    const j = close(i + 1);
    if (j === -1) break;
    if (j > i + 1 && text[j + 1] === "(") {
      const k = paren(j + 2);
      if (k === -1) break;
      if (k > j + 2) {
        out += text.slice(cursor, i) + text.slice(i + 1, j);
        cursor = i = k + 1;
        continue;
      }
    }
    i++;
  }
  return out + text.slice(cursor);
};

/** "[[...]]" out, as `\[\[[^\]]+\]\]` matches it. */
const dropWikiLinks: Replacer = (text) => {
  const close = forwardFinder(text, "]");
  let out = "";
  let cursor = 0;
  for (let i = text.indexOf("[["); i !== -1; i = text.indexOf("[[", i)) {
    const j = close(i + 2);
    if (j === -1) break;
    if (j > i + 2 && text[j + 1] === "]") {
      out += text.slice(cursor, i) + " ";
      cursor = i = j + 2;
      continue;
    }
    i++;
  }
  return out + text.slice(cursor);
};

/** "<...>" out, as `<[^>]+>` matches it. */
const dropTags: Replacer = (text) => {
  let out = "";
  let cursor = 0;
  for (let i = text.indexOf("<"); i !== -1; i = text.indexOf("<", i)) {
    const k = text.indexOf(">", i + 1);
    if (k === -1) break;
    if (k > i + 1) {
      out += text.slice(cursor, i) + " ";
      cursor = i = k + 1;
      continue;
    }
    i++;
  }
  return out + text.slice(cursor);
};

/** Images, links, wiki links, addresses and HTML tags out; link texts kept. */
export function cleanText(content: string): string {
  return dropTags(dropWikiLinks(linkTexts(dropImages(content))).replace(/https?:\/\/\S+/g, " ")).trim();
}

const isAsciiLetter = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);

/** Web addresses as `[a-zA-Z]+:\/\/[^\s)]+` finds them, in one pass. */
export function urlRanges(text: string): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  let from = 0;
  for (let p = text.indexOf("://"); p !== -1; p = text.indexOf("://", p + 1)) {
    let s = p;
    while (s > from && isAsciiLetter(text.charCodeAt(s - 1))) s--;
    if (s === p) continue;
    let e = p + 3;
    while (e < text.length && text[e] !== ")" && !/\s/.test(text[e])) e++;
    if (e === p + 3) continue;
    out.push([s, e]);
    from = e;
    p = e - 1;
  }
  return out;
}

export function normaliseTag(tag: string): string {
  return tag.trim().replace(/^#+/, "").trim().toLowerCase();
}

/** Stored tags, then the content's hashtags; normalised, empty ones dropped, duplicates collapsed. */
export function noteTags(stored: readonly string[], content: string): Set<string> {
  const out = new Set<string>();
  const add = (t: string) => {
    const n = normaliseTag(t);
    if (n) out.add(n);
  };
  for (const t of stored) add(t);
  for (const m of hashtagMatches(content)) add(m.tag);
  return out;
}

/** The cleaned text with each hashtag replaced by one blank. */
export function blankHashtags(cleaned: string): string {
  const matches = hashtagMatches(cleaned);
  if (matches.length === 0) return cleaned;
  let out = "";
  let cursor = 0;
  for (const m of matches) {
    out += cleaned.slice(cursor, m.start) + " ";
    cursor = m.end;
  }
  return out + cleaned.slice(cursor);
}


const PREVIEW_CODE_POINTS = 180;

/** What `\s` matches, told by the code unit: a pattern test per character is slow on a worker. */
function isSpace(c: number): boolean {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return false;
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

/** The first 180 code points of the cleaned text, white-space runs made one blank. Reads only as far as
 *  the preview goes: the build calls it for every note. Built from a few slices rather than a character at
 *  a time, so the result is not a chain of one-character pieces that every later copy has to walk. */
export function previewOf(cleaned: string): string {
  let out = "";
  let count = 0;
  let from = 0; // start of the run of kept characters not yet added
  let inSpace = false;
  let i = 0;
  while (i < cleaned.length && count < PREVIEW_CODE_POINTS) {
    const c = cleaned.charCodeAt(i);
    if (isSpace(c)) {
      if (!inSpace) out += cleaned.slice(from, i) + " ";
      else count--;
      inSpace = true;
      i++;
      from = i;
    } else {
      inSpace = false;
      i += c >= 0xd800 && c <= 0xdbff && i + 1 < cleaned.length && (cleaned.charCodeAt(i + 1) & 0xfc00) === 0xdc00 ? 2 : 1;
    }
    count++;
  }
  return inSpace ? out : out + cleaned.slice(from, i);
}

export function isTerm(word: string): boolean {
  return codePointLength(word) >= 2 && !STOP_WORDS.has(word);
}

/**
 * Whether body[start, end) is too short to be a term, told without cutting it out: one UTF-16 unit or one
 * astral character. İ is the one character whose lower case is two code points.
 */
export function tooShortForTerm(body: string, start: number, end: number): boolean {
  const n = end - start;
  if (n === 1) return body.charCodeAt(start) !== 0x130;
  if (n === 2) {
    const c = body.charCodeAt(start);
    const d = body.charCodeAt(start + 1);
    return c >= 0xd800 && c <= 0xdbff && d >= 0xdc00 && d <= 0xdfff;
  }
  return n < 1;
}

/** A word of three or more CJK ideographs only. */
export function isSpecificWord(term: string): boolean {
  return codePointLength(term) >= 3 && SPECIFIC_WORD.test(term);
}

/** Sentences of a body as [start, end) ranges between delimiter matches. */
export function sentenceRanges(body: string): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  let cursor = 0;
  for (const m of body.matchAll(SENTENCE_DELIMITER)) {
    out.push([cursor, m.index]);
    cursor = m.index + m[0].length;
  }
  out.push([cursor, body.length]);
  return out;
}

const isWordChar = (ch: string | undefined) => ch !== undefined && WORD_CHAR.test(ch);

/**
 * The snippet of a sentence around its anchor. Positions are UTF-16 offsets into the body; the window
 * counts code points and never cuts through a segmented word.
 */
export function snippetWindow(
  body: string,
  boundaries: Uint8Array,
  sentence: [number, number],
  anchor: [number, number],
): string {
  const [sStart, sEnd] = sentence;
  const chars: string[] = [];
  const offsets: number[] = []; // body offset of each code point
  for (let i = sStart; i < sEnd; ) {
    const cp = body.codePointAt(i)!;
    const ch = String.fromCodePoint(cp);
    chars.push(ch);
    offsets.push(i);
    i += ch.length;
  }
  offsets.push(sEnd);
  const toIndex = (pos: number) => {
    let lo = 0;
    let hi = offsets.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (offsets[mid] < pos) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const aStart = toIndex(anchor[0]);
  const aEnd = toIndex(anchor[1]);
  const aLen = aEnd - aStart;
  const size = Math.max(36, aLen);
  const len = chars.length;
  if (len <= size) return chars.join("");
  let start = Math.min(Math.max(aStart - Math.floor((size - aLen) / 2), 0), len - size);
  let end = start + size;
  const insideWord = (i: number) => boundaries[offsets[i]] === 0 && isWordChar(chars[i - 1]) && isWordChar(chars[i]);
  while (start > 0 && start < aStart && insideWord(start)) start++;
  while (end < len && end > aEnd && insideWord(end)) end--;
  return (start > 0 ? "…" : "") + chars.slice(start, end).join("").trim() + (end < len ? "…" : "");
}
