// The rendered comparison: Markdown blocks (top-level nodes, list items one by one) compared by their
// source; a rewritten block paired with its replacement shows the changed words inside it.
import type { Nodes, Root } from "../../../markdown/parse";
import { parseMarkdown } from "../../../markdown/parse";
import { ADD, collapseSame, DEL, diffIds, intern, SAME } from "./diff";

export interface BlockUnit {
  /** The syntax-tree node type. */
  type: string;
  source: string;
  /** Plain text between a prefix and a suffix (no inline syntax, escapes or entities inside). */
  markable: boolean;
  prefix: string;
  plain: string;
  suffix: string;
}

export type BlockRow =
  | { kind: "same" | "add" | "del"; key: string; source: string }
  | { kind: "mod"; key: string; source: string; markedSource: string }
  | { kind: "gap"; key: string; count: number };

export interface BlockDiff {
  rows: BlockRow[];
  added: number;
  removed: number;
  modified: number;
}

type Positioned = Nodes & { position?: { start: { offset?: number }; end: { offset?: number } } };

const offsets = (node: Positioned): [number, number] | null => {
  const s = node.position?.start.offset;
  const e = node.position?.end.offset;
  return s === undefined || e === undefined ? null : [s, e];
};

/** The text children of a paragraph or heading that holds only text and line breaks, else null. */
function plainChildren(node: Nodes, text: string): Array<[number, number]> | null {
  if (node.type !== "paragraph" && node.type !== "heading") return null;
  const spans: Array<[number, number]> = [];
  for (const child of node.children) {
    if (child.type === "break") continue;
    if (child.type !== "text") return null;
    const at = offsets(child as Positioned);
    // a span longer or shorter than its value holds an escape or an entity
    if (!at || at[1] - at[0] !== child.value.length || text.slice(at[0], at[1]) !== child.value) return null;
    spans.push(at);
  }
  return spans.length > 0 ? spans : null;
}

function unitOf(node: Nodes, text: string): BlockUnit | null {
  const at = offsets(node as Positioned);
  if (!at) return null;
  const [start, end] = at;
  const source = text.slice(start, end);
  const inner = node.type === "listItem" ? (node.children.length === 1 ? node.children[0] : null) : node;
  const spans = inner && (inner.type === "paragraph" || node.type !== "listItem") ? plainChildren(inner, text) : null;
  if (!spans) return { type: node.type, source, markable: false, prefix: "", plain: "", suffix: "" };
  const from = spans[0][0];
  const to = spans[spans.length - 1][1];
  return { type: node.type, source, markable: true, prefix: text.slice(start, from), plain: text.slice(from, to), suffix: text.slice(to, end) };
}

export function blockUnits(text: string): BlockUnit[] {
  if (text.trim() === "") return [];
  const tree: Root = parseMarkdown(text);
  const units: BlockUnit[] = [];
  for (const node of tree.children) {
    const parts = node.type === "list" ? node.children : [node];
    for (const part of parts) {
      const unit = unitOf(part, text);
      if (unit) units.push(unit);
    }
  }
  return units;
}

type Segmenter = { segment(text: string): Iterable<{ segment: string }> };

function wordSegments(text: string): string[] {
  const Ctor = (Intl as unknown as { Segmenter?: new (locale: undefined, o: { granularity: "word" }) => Segmenter }).Segmenter;
  if (!Ctor) return Array.from(text);
  return Array.from(new Ctor(undefined, { granularity: "word" }).segment(text), (s) => s.segment);
}

const escapeHtml = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/**
 * The deleted block's text with the changed words marked as deleted and inserted, or null when the two
 * blocks are not a rewrite of each other (different kinds, not plain text, or too little in common).
 */
export function markWords(del: BlockUnit, add: BlockUnit): string | null {
  if (del.type !== add.type || !del.markable || !add.markable || !del.plain || !add.plain) return null;
  const a = wordSegments(del.plain);
  const b = wordSegments(add.plain);
  const [ia, ib] = intern(a, b);
  const script = diffIds(ia, ib);
  const pieces: Array<{ kind: number; text: string }> = [];
  for (let s = 0; s < script.length; s++) {
    const kind = script.kind[s];
    const word = kind === ADD ? b[script.index[s]] : a[script.index[s]];
    const last = pieces[pieces.length - 1];
    if (last && last.kind === kind) last.text += word;
    else pieces.push({ kind, text: word });
  }
  let same = 0;
  for (const p of pieces) if (p.kind === SAME) same += p.text.length;
  const max = Math.max(del.plain.length, add.plain.length);
  const min = Math.min(del.plain.length, add.plain.length);
  if (max === 0) return null;
  if (same / max < 0.3 && !(max <= 24 && min / max >= 0.5)) return null;
  const body = pieces
    .map((p) => (p.kind === SAME ? escapeHtml(p.text) : p.kind === DEL ? `<del>${escapeHtml(p.text)}</del>` : `<ins>${escapeHtml(p.text)}</ins>`))
    .join("");
  return del.prefix + body + add.suffix;
}

type Entry = { kind: "same" | "add" | "del"; unit: BlockUnit };

/** The rendered view: blocks of the version against the current ones. */
export function blockDiff(oldText: string, newText: string): BlockDiff {
  const a = blockUnits(oldText);
  const b = blockUnits(newText);
  const [ia, ib] = intern(
    a.map((u) => u.source),
    b.map((u) => u.source),
  );
  const script = diffIds(ia, ib);
  const entries: Entry[] = [];
  for (let s = 0; s < script.length; s++) {
    const k = script.kind[s];
    const i = script.index[s];
    entries.push(k === ADD ? { kind: "add", unit: b[i] } : { kind: k === DEL ? "del" : "same", unit: a[i] });
  }
  type Raw = Exclude<BlockRow, { kind: "gap" }> | { kind: "gap"; count: number };
  const raw: Raw[] = [];
  let i = 0;
  while (i < entries.length) {
    if (entries[i].kind === "same") {
      raw.push({ kind: "same", key: "", source: entries[i++].unit.source });
      continue;
    }
    const dels: BlockUnit[] = [];
    const adds: BlockUnit[] = [];
    for (; i < entries.length && entries[i].kind !== "same"; i++) (entries[i].kind === "del" ? dels : adds).push(entries[i].unit);
    let paired = 0;
    while (paired < dels.length && paired < adds.length) {
      const marked = markWords(dels[paired], adds[paired]);
      if (marked === null) break;
      raw.push({ kind: "mod", key: "", source: adds[paired].source, markedSource: marked });
      paired++;
    }
    for (const d of dels.slice(paired)) raw.push({ kind: "del", key: "", source: d.source });
    for (const x of adds.slice(paired)) raw.push({ kind: "add", key: "", source: x.source });
  }
  let added = 0;
  let removed = 0;
  let modified = 0;
  for (const r of raw) {
    if (r.kind === "add") added++;
    else if (r.kind === "del") removed++;
    else if (r.kind === "mod") modified++;
  }
  const rows = collapseSame<Raw>(raw, (count) => ({ kind: "gap", count })).map((r, index) => ({ ...r, key: `${r.kind}:${index}` }) as BlockRow);
  return { rows, added, removed, modified };
}
