// What the server reads out of memo text: tags, property flags, a snippet and the memo links.

// Fenced blocks (three backticks to the next three) and inline code spans become spaces.
export function maskCode(text: string): string {
  const blank = (s: string) => s.replace(/[^\n]/g, " ");
  return text.replace(/```[\s\S]*?```/g, blank).replace(/`[^`\n]*`/g, blank);
}

const TAG_RE = /(^|\s)#([^\s#]+)/g;

export function extractTags(content: string): string[] {
  const masked = maskCode(content);
  const tags: string[] = [];
  const seen = new Set<string>();
  for (const m of masked.matchAll(TAG_RE)) {
    const tag = m[2]!;
    if (tag.length > 128 || seen.has(tag)) continue;
    seen.add(tag);
    tags.push(tag);
  }
  return tags;
}

const TASK_LINE_RE = /^[ \t]*(?:>[ \t]*)*[-*+][ \t]+\[( |x|X)\]/;

export interface ContentFlags {
  hasLink: boolean;
  hasTaskList: boolean;
  hasCode: boolean;
  hasIncompleteTasks: boolean;
}

export function contentFlags(content: string): ContentFlags {
  let hasTaskList = false;
  let hasIncompleteTasks = false;
  let fence = false;
  for (const line of content.split("\n")) {
    if (line.startsWith("```")) fence = true;
    const m = TASK_LINE_RE.exec(line);
    if (m) {
      hasTaskList = true;
      if (m[1] === " ") hasIncompleteTasks = true;
    }
  }
  return {
    hasLink: /\[[^\]]+\]\([^)]+\)/.test(content) || /https?:\/\//.test(content),
    hasTaskList,
    hasCode: fence || /`[^`\n]+`/.test(content),
    hasIncompleteTasks,
  };
}

const SNIPPET_MAX = 120;

export function snippetOf(content: string): string {
  const plain = content
    .replace(/<!--[\s\S]*?-->/g, " ")
    .replace(/!\[[^\]]*\]\([^)]*\)/g, " ")
    .replace(/\[\[memo:[^\]|\n]*\|([^\]\n]*)\]\]/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/^[ \t]*(?:[-*+]|\d+[.)])[ \t]+\[[ xX]\][ \t]+/gm, "")
    .replace(/^[ \t]*(?:[-*+]|\d+[.)])[ \t]+/gm, "")
    .replace(/^[ \t]*>[ ]?/gm, "")
    .replace(/^[ \t]*#{1,6}[ \t]+/gm, "")
    .replace(/\*\*(.+?)\*\*|__(.+?)__/g, "$1$2")
    .replace(/`([^`\n]*)`/g, "$1")
    .replace(/\s+/g, " ")
    .trim();
  const points = Array.from(plain);
  return points.length > SNIPPET_MAX ? `${points.slice(0, SNIPPET_MAX).join("")}…` : plain;
}

const MEMO_LINK_RE = /\[\[memo:([A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)(?:#([^\]\n|]+))?(?:\|([^\]\n]*))?\]\]/g;

export interface MemoLink {
  uid: string;
  anchor: string;
}

// Links outside code, unique by target and anchor, in order of first appearance.
export function memoLinks(content: string): MemoLink[] {
  const masked = maskCode(content);
  const out: MemoLink[] = [];
  const seen = new Set<string>();
  for (const m of content.matchAll(MEMO_LINK_RE)) {
    if (masked.slice(m.index!, m.index! + 2) !== "[[") continue;
    const anchor = (m[2] ?? "").trim();
    const key = `${m[1]}#${anchor}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ uid: m[1]!, anchor });
  }
  return out;
}

// Up to three paragraphs of the text that link to the uid, each cut to 200 code points.
export function linkContexts(content: string, uid: string): string[] {
  const out: string[] = [];
  for (const para of content.split(/\n[ \t]*\n/)) {
    const p = para.trim();
    if (!p) continue;
    if (!memoLinks(p).some((l) => l.uid === uid)) continue;
    const points = Array.from(p);
    out.push(points.length > 200 ? `${points.slice(0, 200).join("")}…` : p);
    if (out.length === 3) break;
  }
  return out;
}
