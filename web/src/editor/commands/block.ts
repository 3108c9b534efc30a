// Block-prefix toggles: headings, quotes, bullet, numbered and task lists, clearing block format.
// They act on block head lines and insert blank lines where a changed line would otherwise run
// together with its neighbour; a toggle remembers what it added so toggling straight back restores
// the text exactly.

import { isBlankText, lazilyContinues } from "../keys/context";
import { changeSet, type Change, type CommandInput, type TextEdit } from "./edit";
import { clearInlineChanges } from "./inline";

export type ListKind = "bullet" | "ordered" | "todo";
export type Separation = "add" | "default" | "container" | "none";

export interface ToggleMemory {
  key: string;
  before: string;
  after: string;
}

/** Per-editor memory of the last prefix a toggle added. */
export interface ToggleMemoryCell {
  current: ToggleMemory | null;
}

const QUOTE_HEAD = /^[ \t]{0,3}(?:>[ \t]?)+/;
const TASK = /^([ \t]*)[-*+][ \t]+\[[ xX]\][ \t]+/;
const BULLET = /^([ \t]*)[-*+][ \t]+/;
const ORDERED = /^([ \t]*)\d{1,9}[.)][ \t]+/;
const HEADING = /^([ \t]{0,3})(#{1,6})([ \t]+|$)/;
const SETEXT = /^ {0,3}(?:=+|-+)[ \t]*$/;
const ANY_BLOCK_PREFIX = /^([ \t]*)(?:[-*+][ \t]+\[[ xX]\][ \t]+|[-*+][ \t]+|\d{1,9}[.)][ \t]+|#{1,6}(?:[ \t]+|$))/;

function quoteLen(text: string): number {
  return QUOTE_HEAD.exec(text)?.[0].length ?? 0;
}

export function listKindOf(text: string): ListKind | null {
  const c = text.slice(quoteLen(text));
  if (TASK.test(c)) return "todo";
  if (BULLET.test(c)) return "bullet";
  if (ORDERED.test(c)) return "ordered";
  return null;
}

export function headingLevelOf(text: string): number {
  const m = HEADING.exec(text.slice(quoteLen(text)));
  return m ? m[2].length : 0;
}

function isContainerItem(text: string): boolean {
  return quoteLen(text) > 0 || listKindOf(text) !== null;
}

/**
 * The head line of the block holding line n (1-based): the list or quote item a run of lazily
 * continued lines belongs to, else the line itself.
 */
export function headLineOf(lineText: (n: number) => string, n: number): number {
  for (let j = n; j > 1 && lazilyContinues(lineText(j - 1), lineText(j)); ) {
    j--;
    if (isContainerItem(lineText(j))) return j;
  }
  return n;
}

/** The last line of the block whose head is h: following lines that lazily continue it. */
function blockEndOf(lineText: (n: number) => string, lines: number, h: number): number {
  let k = h;
  // An underline below ends the block: it would turn the block into a heading, not continue it.
  while (k < lines && lazilyContinues(lineText(k), lineText(k + 1)) && !SETEXT.test(lineText(k + 1))) k++;
  return k;
}

interface LinePlan {
  n: number;
  /** Replaced range inside the line. */
  at: number;
  len: number;
  insert: string;
}

/** Applies per-line prefix plans with blank-line separation and caret rules; records or reads the memory. */
function planEdit(input: CommandInput, plans: LinePlan[], sep: Separation): { edit: TextEdit; after: string } | null {
  const { doc } = input;
  if (!plans.length) return null;
  const byLine = new Map(plans.map((p) => [p.n, p]));
  const oldText = (n: number) => doc.line(n).text;
  const newText = (n: number) => {
    const p = byLine.get(n);
    const t = oldText(n);
    return p ? t.slice(0, p.at) + p.insert + t.slice(p.at + p.len) : t;
  };
  const blankBefore = new Set<number>();
  const blankAfter = new Set<number>();
  for (const p of plans) {
    const h = p.n;
    const head = newText(h);
    if (h > 1 && !isBlankText(newText(h - 1))) {
      const prevHead = newText(headLineOf(newText, h - 1));
      let need = false;
      if (sep === "add" || sep === "default") need = !(listKindOf(head) !== null && listKindOf(prevHead) !== null);
      else if (sep === "container") need = isContainerItem(newText(h - 1));
      if (need) blankBefore.add(h);
    }
    const end = blockEndOf(oldText, doc.lines, h);
    if (end < doc.lines && !byLine.has(end + 1) && !isBlankText(oldText(end + 1))) {
      const next = oldText(end + 1);
      let need = false;
      if (sep === "add" || sep === "default") need = lazilyContinues(newText(end), next) && !(listKindOf(next) && listKindOf(head));
      else if (sep === "container") need = SETEXT.test(next);
      if (need) blankAfter.add(end);
    }
  }
  const changes: Change[] = [];
  for (const p of plans) {
    const line = doc.line(p.n);
    const lead = blankBefore.has(p.n) ? "\n" : "";
    if (lead && p.at > 0) changes.push({ from: line.from, insert: lead });
    if (p.len > 0 || p.insert || (lead && p.at === 0)) {
      changes.push({ from: line.from + p.at, to: line.from + p.at + p.len, insert: (p.at === 0 ? lead : "") + p.insert });
    }
  }
  for (const n of blankAfter) changes.push({ from: doc.line(n).to, insert: "\n" });
  changes.sort((a, b) => a.from - b.from);
  const cs = changeSet(doc, changes);
  const mapCaret = (pos: number): number => {
    const line = doc.lineAt(pos);
    const p = byLine.get(line.number);
    if (p && pos >= line.from && pos <= line.from + p.at + p.len && (p.len > 0 || p.insert)) {
      return cs.mapPos(line.from + p.at + p.len, 1);
    }
    return cs.mapPos(pos, -1);
  };
  // A range keeps covering what it covered, new prefixes of its lines included (blank lines put
  // before a line stay outside).
  const mapRangeEdge = (pos: number): number => {
    const line = doc.lineAt(pos);
    const lead = pos === line.from && blankBefore.has(line.number) ? 1 : 0;
    return cs.mapPos(pos, -1) + lead;
  };
  const selection =
    input.from === input.to
      ? { anchor: mapCaret(input.from) }
      : { anchor: mapRangeEdge(input.from), head: mapRangeEdge(input.to) };
  return { edit: { changes, selection }, after: cs.apply(doc).toString() };
}

/** The edit that puts back the remembered text (one change over the differing middle). */
function restoreEdit(input: CommandInput, before: string): TextEdit {
  const cur = input.doc.toString();
  let a = 0;
  while (a < cur.length && a < before.length && cur[a] === before[a]) a++;
  let b = 0;
  while (b < cur.length - a && b < before.length - a && cur[cur.length - 1 - b] === before[before.length - 1 - b]) b++;
  const change = { from: a, to: cur.length - b, insert: before.slice(a, before.length - b) };
  const cs = changeSet(input.doc, [change]);
  const map = (p: number) => Math.min(cs.mapPos(p, -1), before.length);
  return {
    changes: [change],
    selection: input.from === input.to ? { anchor: map(input.from) } : { anchor: map(input.from), head: map(input.to) },
  };
}

function recall(input: CommandInput, memory: ToggleMemoryCell | undefined, key: string): TextEdit | null {
  const m = memory?.current;
  if (!m || m.key !== key || m.after !== input.doc.toString()) return null;
  memory!.current = null;
  return restoreEdit(input, m.before);
}

function finish(
  input: CommandInput,
  planned: { edit: TextEdit; after: string } | null,
  memory: ToggleMemoryCell | undefined,
  key: string | null,
): TextEdit | null {
  if (!planned) return null;
  if (memory) memory.current = key ? { key, before: input.doc.toString(), after: planned.after } : null;
  return planned.edit;
}

function caretHead(input: CommandInput): number {
  const { doc } = input;
  return headLineOf((n) => doc.line(n).text, doc.lineAt(input.from).number);
}

/** Block head lines touched by the selection (the caret's head for an empty or one-line selection). */
export function selectedHeads(input: CommandInput): number[] {
  const { doc } = input;
  const text = (n: number) => doc.line(n).text;
  const first = doc.lineAt(input.from).number;
  let last = doc.lineAt(input.to).number;
  if (input.to > input.from && last > first && doc.line(last).from === input.to) last--;
  const heads: number[] = [];
  for (let n = first; n <= last; n++) {
    if (n > first && isBlankText(text(n))) continue;
    const h = headLineOf(text, n);
    if (!heads.includes(h)) heads.push(h);
  }
  return heads;
}

/** Heading toggle of level n on the caret's head line. */
export function headingToggle(input: CommandInput, level: number, memory?: ToggleMemoryCell): TextEdit | null {
  const key = `heading:${level}`;
  const h = caretHead(input);
  const text = input.doc.line(h).text;
  const q = quoteLen(text);
  const m = HEADING.exec(text.slice(q));
  if (m && m[2].length === level) {
    const restored = recall(input, memory, key);
    if (restored) return restored;
    return finish(input, planEdit(input, [{ n: h, at: q, len: m[0].length, insert: "" }], "default"), memory, null);
  }
  if (m) {
    return finish(input, planEdit(input, [{ n: h, at: q + m[1].length, len: m[2].length, insert: "#".repeat(level) }], "none"), memory, null);
  }
  const list = ANY_BLOCK_PREFIX.exec(text.slice(q));
  const lead = list ? list[0].length : /^[ \t]*/.exec(text.slice(q))![0].length;
  return finish(input, planEdit(input, [{ n: h, at: q, len: lead, insert: "#".repeat(level) + " " }], "add"), memory, key);
}

/** Quote toggle on the caret's head line: one "> " level on or off. */
export function quoteToggle(input: CommandInput, memory?: ToggleMemoryCell): TextEdit | null {
  const h = caretHead(input);
  const text = input.doc.line(h).text;
  const m = /^([ \t]{0,3})>[ \t]?/.exec(text);
  if (m) {
    const restored = recall(input, memory, "quote");
    if (restored) return restored;
    return finish(input, planEdit(input, [{ n: h, at: 0, len: m[0].length, insert: "" }], "default"), memory, null);
  }
  return finish(input, planEdit(input, [{ n: h, at: 0, len: 0, insert: "> " }], "add"), memory, "quote");
}

/** Bullet, numbered and task list toggles over every head line of the selection. */
export function listToggle(input: CommandInput, kind: ListKind, memory?: ToggleMemoryCell): TextEdit | null {
  const { doc } = input;
  const heads = selectedHeads(input).filter((n, i) => i === 0 || !isBlankText(doc.line(n).text));
  const key = `list:${kind}`;
  if (heads.every((n) => listKindOf(doc.line(n).text) === kind)) {
    const restored = recall(input, memory, key);
    if (restored) return restored;
    const plans = heads.map((n) => {
      const text = doc.line(n).text;
      const q = quoteLen(text);
      const m = ANY_BLOCK_PREFIX.exec(text.slice(q))!;
      return { n, at: q, len: m[0].length, insert: "" };
    });
    return finish(input, planEdit(input, plans, "container"), memory, null);
  }
  const plans: LinePlan[] = [];
  let number = 0;
  for (const n of heads) {
    const text = doc.line(n).text;
    const q = quoteLen(text);
    const c = text.slice(q);
    if (kind === "ordered") number++;
    const current = listKindOf(text);
    if (current === kind && kind !== "ordered") continue;
    const m = ANY_BLOCK_PREFIX.exec(c);
    const indent = m ? m[1] : /^[ \t]*/.exec(c)![0];
    const len = m ? m[0].length : indent.length;
    const marker = kind === "bullet" ? "- " : kind === "todo" ? "- [ ] " : `${number}. `;
    if (c.slice(0, len) === indent + marker) continue;
    plans.push({ n, at: q, len, insert: indent + marker });
  }
  if (!plans.length) return null;
  return finish(input, planEdit(input, plans, "add"), memory, key);
}

/** Removes a task, bullet, numbered or heading prefix, then a quote prefix, from the given heads. */
function clearBlockPlans(input: CommandInput, heads: number[]): LinePlan[] {
  const plans: LinePlan[] = [];
  for (const n of heads) {
    const text = input.doc.line(n).text;
    const q = QUOTE_HEAD.exec(text)?.[0] ?? "";
    const m = ANY_BLOCK_PREFIX.exec(text.slice(q.length));
    const len = q.length + (m ? m[0].length : 0);
    if (len > 0) plans.push({ n, at: 0, len, insert: "" });
  }
  return plans;
}

/** Body text: the caret's head line loses its block prefixes, without separation. */
export function clearBlockFormat(input: CommandInput, memory?: ToggleMemoryCell): TextEdit | null {
  return finish(input, planEdit(input, clearBlockPlans(input, [caretHead(input)]), "none"), memory, null);
}

/** Every selected head line loses its block prefixes, without separation (the block-type picker's first step). */
export function clearBlockHeads(input: CommandInput): TextEdit | null {
  return finish(input, planEdit(input, clearBlockPlans(input, selectedHeads(input)), "none"), undefined, null);
}

/** Clear format: inline marks on every selected line, then block prefixes of the selected heads. */
export function clearFormat(input: CommandInput, memory?: ToggleMemoryCell): TextEdit | null {
  const { doc } = input;
  const first = doc.lineAt(input.from).number;
  let last = doc.lineAt(input.to).number;
  if (input.to > input.from && last > first && doc.line(last).from === input.to) last--;
  const inline = clearInlineChanges(input, first, last);
  const blockPlans = clearBlockPlans(input, selectedHeads(input));
  // Block prefixes and inline marks never overlap (marks are searched after the prefix is gone only when
  // they do not start the line), so both go into one edit; overlapping inline deletions are dropped.
  const prefixEnd = new Map(blockPlans.map((p) => [p.n, doc.line(p.n).from + p.len]));
  const kept = inline.filter((c) => {
    const end = prefixEnd.get(doc.lineAt(c.from).number);
    return end === undefined || c.from >= end;
  });
  const changes: Change[] = [...kept, ...blockPlans.map((p) => ({ from: doc.line(p.n).from, to: doc.line(p.n).from + p.len }))];
  if (!changes.length) return null;
  changes.sort((a, b) => a.from - b.from);
  if (memory) memory.current = null;
  const cs = changeSet(doc, changes);
  const selection =
    input.from === input.to
      ? { anchor: cs.mapPos(input.from, 1) }
      : { anchor: cs.mapPos(input.from, 1), head: cs.mapPos(input.to, -1) };
  return { changes, selection };
}
