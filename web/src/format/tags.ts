// Inline tags: writing "#tag" words into memo text.

import { lineEnding, trimEndSpacesTabs } from "./internal";
import { splitFrontmatterHead } from "./frontmatter";

// The tag readings of memo text. They differ on purpose, each named for the place that needs it:
// - a tag written by the tag commands: "#" and a run without "#" or white space (`isTagsOnlyLine`, `firstLineTags`);
// - the tag list stored with a local row: "#" and a non-"#" character, then anything to the next white space,
//   outside heading lines (`storedTags`);
// - the tag list of a merged text: every "#" followed by non-white-space, overlapping runs too (`mergedTextTags`);
// - the runs a tag rename or removal rewrites: "#" and everything to the next white space (`tagRunPattern`);
// - what the reading view and the editor show as a hashtag: letters, digits, symbols, "_", "/" and "-", at
//   most 100 (`RENDERED_TAG`, `tokenizeHashtags`).

const TAG_TOKEN = /#([^\s#]+)/g;
const TAGS_ONLY_LINE = /^#[^\s#]+(?:[ \t]+#[^\s#]+)*$/;
const HEADING_LINE = /^ {0,3}#{1,6}(?:[ \t]|$)/;

/** Tags of a memo's text as the local store records them: first seen first, heading lines skipped. */
export function storedTags(content: string): string[] {
  const tags = new Set<string>();
  for (const line of content.split("\n")) {
    if (HEADING_LINE.test(line)) continue;
    for (const m of line.matchAll(/#([^#\s]\S*)/g)) tags.add(m[1]);
  }
  return [...tags];
}

/** Tags of merged text: every "#" followed by non-white-space, up to the next white space, first seen first. */
export function mergedTextTags(text: string): string[] {
  const tags = new Set<string>();
  for (const m of text.matchAll(/#(?=(\S+))/g)) tags.add(m[1]);
  return [...tags];
}

/** The "#run" tokens a tag rename or removal rewrites; group 1 is the run. */
export function tagRunPattern(): RegExp {
  return /#(\S+)/g;
}

/** A run carries the tag itself or one of its child tags ("a" matches "a" and "a/b"). */
export function runHasTag(run: string, tag: string): boolean {
  return run === tag || run.startsWith(tag + "/");
}

/** A tag path after renaming `oldTag` to `newTag`: the tag itself, or a child tag keeping its rest. */
export function renameTagPath(path: string, oldTag: string, newTag: string): string {
  return path === oldTag ? newTag : path.startsWith(oldTag + "/") ? newTag + path.slice(oldTag.length) : path;
}

/** The text with every run of `oldTag` (or a child tag) renamed. */
export function renameTagRuns(content: string, oldTag: string, newTag: string): string {
  return content.replace(tagRunPattern(), (whole, run: string) => (runHasTag(run, oldTag) ? `#${renameTagPath(run, oldTag, newTag)}` : whole));
}

const isSpaceOrTab = (c: string | undefined) => c === " " || c === "\t";

/** The text without the runs of `tag` (or a child tag), each with one adjoining blank: the one after, else before. */
export function removeTagRuns(content: string, tag: string): string {
  let out = "";
  let pos = 0;
  for (const m of content.matchAll(tagRunPattern())) {
    if (!runHasTag(m[1], tag)) continue;
    const start = m.index!;
    const end = start + m[0].length;
    out += content.slice(pos, start);
    if (isSpaceOrTab(content[end])) {
      pos = end + 1;
    } else {
      if (isSpaceOrTab(out[out.length - 1])) out = out.slice(0, -1);
      pos = end;
    }
  }
  return out + content.slice(pos);
}

/** One hashtag as the rendered memo shows it (source text for building larger patterns, flag "u"). */
export const RENDERED_TAG = "#[\\p{L}\\p{N}\\p{S}_/-]{1,100}";

const HASHTAG = /(?<![\p{L}\p{N}_/&#])#([\p{L}\p{N}\p{S}\p{M}_/-]{1,100})/gu;

/**
 * Hashtag ranges of one line as the editor marks them: "#" and 1 to 100 letters, digits, symbols, marks,
 * "_", "/" or "-", not glued to a word before it ("a#b" and "##b" are not tags).
 */
export function tokenizeHashtags(line: string): { start: number; end: number }[] {
  const out: { start: number; end: number }[] = [];
  if (!line.includes("#")) return out;
  HASHTAG.lastIndex = 0;
  for (let m = HASHTAG.exec(line); m; m = HASHTAG.exec(line)) {
    // A heading mark ("# ") is not a tag; neither is "#" followed by a blank.
    out.push({ start: m.index, end: m.index + m[0].length });
  }
  return out;
}

/** True when the trimmed line is one or more tag tokens separated by spaces or tabs. */
export function isTagsOnlyLine(line: string): boolean {
  return typeof line === "string" && TAGS_ONLY_LINE.test(line.trim());
}

/** Trimmed, leading "#" removed, inner whitespace runs turned into "-". */
export function normalizeTag(name: string): string {
  if (typeof name !== "string") return "";
  return name
    .trim()
    .replace(/^#+/, "")
    .trim()
    .replace(/\s+/g, "-");
}

function tagNamesOf(text: string): Set<string> {
  const out = new Set<string>();
  if (!text.includes("#")) return out;
  TAG_TOKEN.lastIndex = 0;
  for (let m = TAG_TOKEN.exec(text); m; m = TAG_TOKEN.exec(text)) out.add(m[1]);
  return out;
}

function firstLineOf(body: string): { line: string; eol: string; rest: string } {
  const nl = body.indexOf("\n");
  if (nl === -1) return { line: body, eol: "", rest: "" };
  const cr = nl > 0 && body[nl - 1] === "\r";
  return { line: body.slice(0, cr ? nl - 1 : nl), eol: cr ? "\r\n" : "\n", rest: body.slice(nl + 1) };
}

/** Tag names of the body's first line (the line after the frontmatter block). */
export function firstLineTags(text: string): Set<string> {
  const { body } = splitFrontmatterHead(text);
  return tagNamesOf(firstLineOf(body).line);
}

function cleanNames(names: readonly string[]): string[] {
  const out: string[] = [];
  for (const n of Array.isArray(names) ? names : []) {
    const t = normalizeTag(n);
    if (t && !out.includes(t)) out.push(t);
  }
  return out;
}

/** Adds the tags to the body's first line (below any frontmatter block). */
export function insertTagsAtHead(text: string, names: readonly string[]): string {
  const t = typeof text === "string" ? text : "";
  const wanted = cleanNames(names);
  if (wanted.length === 0) return t;
  let { head, body } = splitFrontmatterHead(t);
  if (!head && body.startsWith("\ufeff")) {
    head = "\ufeff";
    body = body.slice(1);
  }
  const { line, eol, rest } = firstLineOf(body);
  const present = tagNamesOf(line);
  const fresh = wanted.filter((n) => !present.has(n));
  if (fresh.length === 0) return t;
  const tags = fresh.map((n) => "#" + n).join(" ");
  if (present.size > 0) return head + line.trimEnd() + " " + tags + eol + rest;
  return head + tags + (eol || "\n") + body;
}

/** Adds the tags at the end of the body: on a trailing tags-only line, else after a blank line. */
export function appendTagsAtTail(text: string, names: readonly string[]): string {
  const t = typeof text === "string" ? text : "";
  const wanted = cleanNames(names);
  if (wanted.length === 0) return t;
  const { head, body } = splitFrontmatterHead(t);
  const present = tagNamesOf(body);
  const fresh = wanted.filter((n) => !present.has(n));
  if (fresh.length === 0) return t;
  const tags = fresh.map((n) => "#" + n).join(" ");
  const content = body.trimEnd();
  const trailing = body.slice(content.length);
  const lastNl = content.lastIndexOf("\n");
  const lastLine = content.slice(lastNl + 1);
  if (content && isTagsOnlyLine(lastLine)) return head + trimEndSpacesTabs(content) + " " + tags + trailing;
  const le = lineEnding(t);
  return head + content + (content ? le + le : "") + tags + trailing;
}

/** Offsets of the last non-blank line of the body (start to end of its text). */
export function lastContentLineRange(text: string): { from: number; to: number } {
  const t = typeof text === "string" ? text : "";
  const { head, body } = splitFrontmatterHead(t);
  let end = body.length;
  while (end > 0) {
    const start = body.lastIndexOf("\n", end - 1) + 1;
    let lineEnd = end;
    if (lineEnd > start && body[lineEnd - 1] === "\r") lineEnd--;
    if (body.slice(start, lineEnd).trim() !== "") return { from: head.length + start, to: head.length + lineEnd };
    end = start - 1;
  }
  return { from: t.length, to: t.length };
}
