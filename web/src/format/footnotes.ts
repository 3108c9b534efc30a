// Footnotes: references «[^id]» and definitions «[^id]: text», numbered by first reference.

import { lineEnding } from "./internal";
import { splitLinesWithOffsets } from "./frontmatter";

export interface FootnoteDefinition {
  id: string;
  /** First-line text, trimmed. */
  text: string;
  from: number;
  to: number;
  editable: boolean;
  used: boolean;
  form: "single" | "multiline" | "duplicate";
}

export interface FootnoteReference {
  id: string;
  ordinal: number;
  from: number;
  to: number;
}

export interface FootnoteParse {
  refs: FootnoteReference[];
  defs: FootnoteDefinition[];
}

interface FullParse extends FootnoteParse {
  /** Every reference outside code and definitions, defined or not. */
  allRefs: Array<{ id: string; from: number; to: number }>;
  /** Offsets of definition starts, with the length of «[^id]:» plus its spaces. */
  heads: Map<FootnoteDefinition, number>;
}

const DEF_RE = /^( {0,3}\[\^([^\]\s]+)\]:[ \t]*)(.*)$/;
const FENCE_OPEN = /^\s{0,3}(`{3,}|~{3,})/;
const FENCE_CLOSE = /^\s{0,3}(`{3,}|~{3,})\s*$/;

function maskInlineCode(line: string): string {
  if (!line.includes("`")) return line;
  // Backtick runs of the line, then each run is paired with the next run of exactly its length.
  const runs: Array<[number, number]> = [];
  for (let i = 0; i < line.length; ) {
    if (line[i] !== "`") {
      i++;
      continue;
    }
    let j = i;
    while (j < line.length && line[j] === "`") j++;
    runs.push([i, j - i]);
    i = j;
  }
  const byLength = new Map<number, number[]>();
  runs.forEach(([, len], k) => {
    const list = byLength.get(len);
    if (list) list.push(k);
    else byLength.set(len, [k]);
  });
  const cursor = new Map<number, number>();
  const chars = line.split("");
  let k = 0;
  while (k < runs.length) {
    const [pos, len] = runs[k];
    const list = byLength.get(len)!;
    let c = cursor.get(len) ?? 0;
    while (c < list.length && list[c] <= k) c++;
    cursor.set(len, c);
    if (c < list.length) {
      const closer = list[c];
      const end = runs[closer][0] + len;
      for (let x = pos; x < end; x++) chars[x] = " ";
      k = closer + 1;
    } else {
      k++;
    }
  }
  return chars.join("");
}

/** Fenced blocks (whole lines) and inline code spans become spaces; line lengths stay. */
export function maskCodeForFootnotes(text: string): string {
  const t = typeof text === "string" ? text : "";
  if (!t.includes("`") && !t.includes("~~~")) return t;
  const lines = t.split("\n");
  let fenceChar = "";
  let fenceLen = 0;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const body = line.endsWith("\r") ? line.slice(0, -1) : line;
    const cr = body.length === line.length ? "" : "\r";
    if (fenceChar) {
      const m = FENCE_CLOSE.exec(body);
      if (m && m[1][0] === fenceChar && m[1].length >= fenceLen) fenceChar = "";
      lines[i] = " ".repeat(body.length) + cr;
      continue;
    }
    const open = FENCE_OPEN.exec(body);
    if (open) {
      fenceChar = open[1][0];
      fenceLen = open[1].length;
      lines[i] = " ".repeat(body.length) + cr;
      continue;
    }
    lines[i] = maskInlineCode(body) + cr;
  }
  return lines.join("\n");
}

/** Lines (0-based) that are fence lines or inside a fenced block. */
function fencedLines(text: string): boolean[] {
  const lines = text.split("\n");
  const out = new Array<boolean>(lines.length).fill(false);
  let fenceChar = "";
  let fenceLen = 0;
  lines.forEach((raw, i) => {
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    if (fenceChar) {
      out[i] = true;
      const m = FENCE_CLOSE.exec(line);
      if (m && m[1][0] === fenceChar && m[1].length >= fenceLen) fenceChar = "";
      return;
    }
    const open = FENCE_OPEN.exec(line);
    if (open) {
      out[i] = true;
      fenceChar = open[1][0];
      fenceLen = open[1].length;
    }
  });
  return out;
}

function scanRefs(masked: string): Array<{ id: string; from: number; to: number }> {
  const out: Array<{ id: string; from: number; to: number }> = [];
  let p = masked.indexOf("[^");
  while (p !== -1) {
    let q = p + 2;
    while (q < masked.length) {
      const c = masked.charCodeAt(q);
      if (c === 93 || /\s/.test(masked[q])) break;
      q++;
    }
    if (q > p + 2 && masked.charCodeAt(q) === 93) {
      out.push({ id: masked.slice(p + 2, q), from: p, to: q + 1 });
      p = masked.indexOf("[^", q + 1);
    } else {
      // Everything up to q holds no "]" or whitespace, so no reference can start before q - 1.
      p = masked.indexOf("[^", Math.max(p + 1, q - 1));
    }
  }
  return out;
}

function parseUncached(text: string): FullParse {
  const masked = maskCodeForFootnotes(text);
  const lines = splitLinesWithOffsets(text);
  const defs: FootnoteDefinition[] = [];
  const heads = new Map<FootnoteDefinition, number>();
  const defined = new Set<string>();
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const m = DEF_RE.exec(line.text);
    if (!m || masked.slice(line.start, line.start + line.text.length).trim() === "") continue;
    let last = i;
    for (let j = i + 1; j < lines.length; j++) {
      const l = lines[j].text;
      if (l.startsWith("\t") || l.startsWith("  ")) last = j;
      else break;
    }
    const id = m[2];
    const duplicate = defined.has(id);
    defined.add(id);
    const multiline = last > i;
    const def: FootnoteDefinition = {
      id,
      text: m[3].trim(),
      from: line.start,
      to: lines[last].end,
      editable: !duplicate && !multiline,
      used: false,
      form: duplicate ? "duplicate" : multiline ? "multiline" : "single",
    };
    defs.push(def);
    heads.set(def, m[1].length);
    i = last;
  }
  let scan = masked;
  if (defs.length > 0) {
    let out = "";
    let cursor = 0;
    for (const d of defs) {
      out += masked.slice(cursor, d.from) + masked.slice(d.from, d.to).replace(/[^\r\n]/g, " ");
      cursor = d.to;
    }
    scan = out + masked.slice(cursor);
  }
  const allRefs = scan.includes("[^") ? scanRefs(scan) : [];
  const ordinals = new Map<string, number>();
  const refs: FootnoteReference[] = [];
  for (const r of allRefs) {
    if (!defined.has(r.id)) continue;
    let ordinal = ordinals.get(r.id);
    if (ordinal === undefined) {
      ordinal = ordinals.size + 1;
      ordinals.set(r.id, ordinal);
    }
    refs.push({ id: r.id, ordinal, from: r.from, to: r.to });
  }
  for (const d of defs) d.used = ordinals.has(d.id);
  return { refs, defs, allRefs, heads };
}

// The editor parses on every edit and redraw: keep the parses of the last three texts.
const CACHE_SIZE = 3;
const cache = new Map<string, FullParse>();

function parseFull(text: string): FullParse {
  const t = typeof text === "string" ? text : "";
  const hit = cache.get(t);
  if (hit) {
    cache.delete(t);
    cache.set(t, hit);
    return hit;
  }
  const parsed = parseUncached(t);
  cache.set(t, parsed);
  if (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value as string);
  return parsed;
}

/** References (to defined ids) and definitions. The result is shared: do not modify it. */
export function parseFootnotes(text: string): FootnoteParse {
  return parseFull(text);
}

/** The run of definitions at the end of the text (only whitespace after it), or null. */
export function trailingFootnoteBlock(text: string, parsed: Pick<FootnoteParse, "defs"> = parseFull(text)): { from: number; to: number; ids: string[] } | null {
  const { defs } = parsed;
  if (defs.length === 0) return null;
  let k = defs.length - 1;
  if (text.slice(defs[k].to).trim() !== "") return null;
  while (k > 0 && text.slice(defs[k - 1].to, defs[k].from).trim() === "") k--;
  const block = defs.slice(k);
  const ids = [...new Set(block.map((d) => d.id))];
  return { from: block[0].from, to: block[block.length - 1].to, ids };
}

/** The smallest positive integer that is not a definition id. */
export function nextFootnoteId(text: string): string {
  const { defs } = parseFull(text);
  const used = new Set(defs.map((d) => d.id));
  for (let n = 1; ; n++) if (!used.has(String(n))) return String(n);
}

/** Replaces the text of the first definition of id when it is single-line. */
export function setFootnoteText(text: string, id: string, newText: string): string {
  const parsed = parseFull(text);
  const def = parsed.defs.find((d) => d.id === id);
  if (!def || def.form !== "single") return text;
  const head = parsed.heads.get(def)!;
  const lineEnd = splitLinesWithOffsets(text, 1, def.from)[0];
  const textEnd = lineEnd.start + lineEnd.text.length;
  return text.slice(0, def.from + head) + newText + text.slice(textEnd);
}

/** The text without any footnote definition. */
export function removeFootnoteDefinitions(text: string): string {
  const { defs } = parseFull(text);
  if (defs.length === 0) return text;
  let out = "";
  let cursor = 0;
  for (const d of defs) {
    out += text.slice(cursor, d.from);
    cursor = d.to;
  }
  return out + text.slice(cursor);
}

function collapseSeam(text: string, at: number): string {
  let a = at;
  let b = at;
  while (a > 0 && (text[a - 1] === "\n" || text[a - 1] === "\r")) a--;
  while (b < text.length && (text[b] === "\n" || text[b] === "\r")) b++;
  const run = text.slice(a, b);
  const feeds = run.split("\n").length - 1;
  if (feeds < 3) return text;
  const le = run.includes("\r\n") ? "\r\n" : "\n";
  return text.slice(0, a) + le + le + text.slice(b);
}

/** Removes every definition of id (last to first), tidying the blank lines left behind. */
export function removeFootnoteDefinition(text: string, id: string): string {
  const { defs } = parseFull(text);
  const mine = defs.filter((d) => d.id === id);
  if (mine.length === 0) return text;
  const trailing = trailingFootnoteBlock(text);
  const onlyMine = !!trailing && trailing.ids.length === 1 && trailing.ids[0] === id;
  let out = text;
  for (let k = mine.length - 1; k >= 0; k--) {
    const d = mine[k];
    out = collapseSeam(out.slice(0, d.from) + out.slice(d.to), d.from);
  }
  if (onlyMine) {
    let end = out.length;
    while (end > 0 && (out[end - 1] === "\n" || out[end - 1] === "\r")) end--;
    out = out.slice(0, end);
  }
  return out;
}

/** Removes every reference to id and then its definitions. */
export function removeFootnote(text: string, id: string): string {
  const { refs } = parseFull(text);
  let out = text;
  const mine = refs.filter((r) => r.id === id);
  for (let k = mine.length - 1; k >= 0; k--) out = out.slice(0, mine[k].from) + out.slice(mine[k].to);
  return removeFootnoteDefinition(out, id);
}

/** References outside code and definitions whose id has no definition. */
export function orphanFootnoteRefs(text: string): Array<{ id: string; from: number; to: number }> {
  const { allRefs, defs } = parseFull(text);
  const defined = new Set(defs.map((d) => d.id));
  return allRefs.filter((r) => !defined.has(r.id)).map((r) => ({ ...r }));
}

const atLineStart = (text: string, pos: number) => pos === 0 || text[pos - 1] === "\n";

/** Where and what to insert to add an empty definition of id. */
export function footnoteDefinitionInsertion(text: string, id: string): { from: number; insert: string } {
  const le = lineEnding(text);
  const block = trailingFootnoteBlock(text);
  const def = `[^${id}]: ${le}`;
  if (block) return { from: block.to, insert: (atLineStart(text, block.to) ? "" : le) + def };
  if (text.length === 0) return { from: 0, insert: def };
  let trailing = 0;
  for (let i = text.length; i > 0 && trailing < 2 && text[i - 1] === "\n"; ) {
    trailing++;
    i--;
    if (i > 0 && text[i - 1] === "\r") i--;
  }
  return { from: text.length, insert: le.repeat(2 - trailing) + def };
}

export interface FootnoteEdit {
  from: number;
  to: number;
  text: string;
}

/** A new reference at the caret plus its empty definition; positions refer to the text before the edits. */
export function planFootnoteInsertion(text: string, caret: number): { id: string; edits: FootnoteEdit[]; caret: number } {
  const le = lineEnding(text);
  const id = nextFootnoteId(text);
  const ref = `[^${id}]`;
  const block = trailingFootnoteBlock(text);
  const defPoint = block ? block.to : text.length;
  const defText = (atLineStart(text, defPoint) ? "" : le) + `[^${id}]: ${le}`;
  const c = Math.max(0, Math.min(text.length, Math.trunc(Number.isFinite(caret) ? caret : text.length)));
  const edits: FootnoteEdit[] = [];
  const insert = (from: number, s: string) => edits.push({ from, to: from, text: s });

  if (block && c >= block.from) {
    let r = block.from;
    while (r > 0 && /\s/.test(text[r - 1])) r--;
    if (r === 0) {
      insert(block.from, ref + le + le);
      insert(defPoint, defText);
      return { id, edits, caret: block.from + ref.length };
    }
    if (inFenceOrTable(text, r)) {
      insert(block.from, ref + le);
      insert(defPoint, defText);
      return { id, edits, caret: block.from + ref.length };
    }
    insert(r, ref);
    insert(defPoint, defText);
    return { id, edits, caret: r + ref.length };
  }
  if (c === defPoint) {
    const sep = atLineStart(text, c) ? le : le + le;
    insert(c, ref + sep + `[^${id}]: ${le}`);
    return { id, edits, caret: c + ref.length };
  }
  insert(c, ref);
  insert(defPoint, defText);
  return { id, edits, caret: c + ref.length };
}

function inFenceOrTable(text: string, pos: number): boolean {
  const lineIndex = text.slice(0, pos).split("\n").length - 1;
  if (fencedLines(text)[lineIndex]) return true;
  const start = text.lastIndexOf("\n", pos - 1) + 1;
  let end = text.indexOf("\n", pos);
  if (end === -1) end = text.length;
  const line = text.slice(start, end).trim();
  return line.startsWith("|") || line.endsWith("|");
}

/** The first definition of each referenced id, in the order of first reference. */
export function referencedFootnotes(text: string): FootnoteDefinition[] {
  const { refs, defs } = parseFull(text);
  const out: FootnoteDefinition[] = [];
  const seen = new Set<string>();
  for (const r of refs) {
    if (seen.has(r.id)) continue;
    seen.add(r.id);
    const def = defs.find((d) => d.id === r.id);
    if (def) out.push(def);
  }
  return out;
}
