// Block anchors: «^id» at the end of a heading or block, the target of «[[memo:uid#^id]]».

import { trimEndSpacesTabs } from "./internal";

const ANCHOR_RE = /(?:^|[ \t])\^([A-Za-z0-9][A-Za-z0-9-]*)[ \t]*$/;
const FENCE_RE = /^\s{0,3}(`{3,}|~{3,})/;
const HEADING_RE = /^\s{0,3}#{1,6}(?:\s|$)/;
const LIST_ITEM_RE = /^\s{0,3}(?:[-*+]|\d+[.)])\s/;
const QUOTE_RE = /^\s{0,3}>/;

export interface BlockAnchorEntry {
  /** "^" + id. */
  anchor: string;
  /** 0-based line. */
  line: number;
  preview: string;
  hasId: boolean;
  kind: "heading" | "block";
}

export interface EnsuredBlockAnchor {
  anchor: string;
  line: number;
  lineText: string;
  changed: boolean;
}

/** The id of the line's trailing anchor, or null. */
export function blockAnchorOf(line: string): string | null {
  if (typeof line !== "string" || !line.includes("^")) return null;
  const m = ANCHOR_RE.exec(line);
  return m ? m[1] : null;
}

/** The line without its trailing anchor (and the spaces before it). */
export function stripBlockAnchor(line: string): string {
  if (typeof line !== "string" || !line.includes("^")) return typeof line === "string" ? line : "";
  const m = ANCHOR_RE.exec(line);
  if (!m) return line;
  return trimEndSpacesTabs(line.slice(0, m.index));
}

interface Doc {
  lines: string[];
  usable: boolean[];
}

function analyse(text: string): Doc {
  const lines = (typeof text === "string" ? text : "").replace(/\r\n?/g, "\n").split("\n");
  const usable = new Array<boolean>(lines.length).fill(true);
  let start = 0;
  if (lines.length > 0 && lines[0].trim() === "---") {
    for (let i = 1; i < lines.length; i++) {
      if (lines[i].trim() === "---") {
        for (let j = 0; j <= i; j++) usable[j] = false;
        start = i + 1;
        break;
      }
    }
  }
  let fenceChar = "";
  let fenceLen = 0;
  for (let i = start; i < lines.length; i++) {
    const m = FENCE_RE.exec(lines[i]);
    if (fenceChar) {
      usable[i] = false;
      if (m && m[1][0] === fenceChar && m[1].length >= fenceLen) fenceChar = "";
    } else if (m) {
      usable[i] = false;
      fenceChar = m[1][0];
      fenceLen = m[1].length;
    }
  }
  return { lines, usable };
}

const blank = (s: string) => s.trim() === "";

function blockRange(doc: Doc, n: number): [number, number] {
  const { lines, usable } = doc;
  const line = lines[n];
  if (HEADING_RE.test(line)) return [n, n];
  if (QUOTE_RE.test(line)) {
    let a = n;
    let b = n;
    while (a > 0 && usable[a - 1] && QUOTE_RE.test(lines[a - 1])) a--;
    while (b + 1 < lines.length && usable[b + 1] && QUOTE_RE.test(lines[b + 1])) b++;
    return [a, b];
  }
  if (LIST_ITEM_RE.test(line)) {
    let b = n;
    while (b + 1 < lines.length) {
      const next = lines[b + 1];
      if (!usable[b + 1] || blank(next) || HEADING_RE.test(next) || LIST_ITEM_RE.test(next)) break;
      b++;
    }
    return [n, b];
  }
  const stops = (i: number) => {
    const l = lines[i];
    return !usable[i] || blank(l) || HEADING_RE.test(l) || LIST_ITEM_RE.test(l) || QUOTE_RE.test(l);
  };
  let a = n;
  let b = n;
  while (a > 0 && !stops(a - 1)) a--;
  while (b + 1 < lines.length && !stops(b + 1)) b++;
  return [a, b];
}

function existingAnchors(doc: Doc): Set<string> {
  const set = new Set<string>();
  doc.lines.forEach((l, i) => {
    if (!doc.usable[i]) return;
    const id = blockAnchorOf(l);
    if (id) set.add("^" + id);
  });
  return set;
}

function freeAnchor(base: string, existing: Set<string>): string {
  if (!existing.has(base)) return base;
  for (let k = 2; ; k++) {
    const candidate = `${base}-${k}`;
    if (!existing.has(candidate)) return candidate;
  }
}

const PREVIEW_MARKUP = [/^#{1,6}\s+/, /^> ?/, /^(?:[-*+]|\d+[.)])\s+/, /^\[[ xX]\]\s+/];

function linePreview(line: string): string {
  let s = stripBlockAnchor(line).trim();
  for (;;) {
    const before = s;
    for (const re of PREVIEW_MARKUP) s = s.replace(re, "").trim();
    if (s === before) return s;
  }
}

/** Headings (with their own or a generated anchor) and anchored blocks, in line order. */
export function listBlockAnchors(text: string, limit = 50): BlockAnchorEntry[] {
  const doc = analyse(text);
  const existing = existingAnchors(doc);
  const out: BlockAnchorEntry[] = [];
  for (let i = 0; i < doc.lines.length && out.length < limit; i++) {
    const line = doc.lines[i];
    if (!doc.usable[i] || blank(line)) continue;
    const id = blockAnchorOf(line);
    if (HEADING_RE.test(line)) {
      out.push({
        anchor: id ? "^" + id : freeAnchor(`^h${i + 1}`, existing),
        line: i,
        preview: linePreview(line),
        hasId: !!id,
        kind: "heading",
      });
    } else if (id) {
      const [a, b] = blockRange(doc, i);
      let preview = "";
      for (let j = a; j <= b && !preview; j++) preview = linePreview(doc.lines[j]);
      out.push({ anchor: "^" + id, line: i, preview, hasId: true, kind: "block" });
    }
  }
  return out;
}

/** The anchor of the block holding `line`, generating one on its last line when it has none. */
export function ensureBlockAnchor(text: string, line: number): EnsuredBlockAnchor | null {
  const doc = analyse(text);
  if (!Number.isInteger(line) || line < 0 || line >= doc.lines.length) return null;
  if (!doc.usable[line] || blank(doc.lines[line])) return null;
  const [a, b] = blockRange(doc, line);
  for (let j = a; j <= b; j++) {
    const id = blockAnchorOf(doc.lines[j]);
    if (id) return { anchor: "^" + id, line: j, lineText: doc.lines[j], changed: false };
  }
  const prefix = HEADING_RE.test(doc.lines[a]) ? "h" : "b";
  const anchor = freeAnchor(`^${prefix}${b + 1}`, existingAnchors(doc));
  return { anchor, line: b, lineText: `${trimEndSpacesTabs(doc.lines[b])} ${anchor}`, changed: true };
}

/** The text of the block that carries the anchor ("^" optional), its anchor removed, or null. */
export function blockTextForAnchor(text: string, anchor: string): string | null {
  let want = typeof anchor === "string" ? anchor.trim() : "";
  if (want.startsWith("^")) want = want.slice(1).trim();
  if (!want || typeof text !== "string" || !text.includes("^" + want)) return null;
  const doc = analyse(text);
  for (let i = 0; i < doc.lines.length; i++) {
    if (!doc.usable[i] || blockAnchorOf(doc.lines[i]) !== want) continue;
    const [a, b] = blockRange(doc, i);
    const parts: string[] = [];
    for (let j = a; j <= b; j++) parts.push(j === i ? stripBlockAnchor(doc.lines[j]) : doc.lines[j]);
    return parts.join("\n").trim();
  }
  return null;
}
