// What a spoken instruction does to a memo's text: the plain "把 A 改成 B" read on the device, the loose
// matcher that finds A however the text is spaced, and the edit operations with the reasons shown
// verbatim when one cannot be applied.
import { insertTagsAtHead, removeTagRuns } from "../../format/tags";

export type VoiceEditOp =
  | { op: "replace_text"; target: string; replacement: string }
  | { op: "dictate"; text: string; todos?: string[]; tags?: string[] }
  | { op: "toggle_pin"; value: boolean }
  | { op: "rewrite"; content: string }
  | { op: "toggle_todo"; index: number }
  | { op: "delete_item"; index: number }
  | { op: "insert_item"; text: string; afterIndex?: number }
  | { op: "add_tag"; name: string }
  | { op: "remove_tag"; name: string }
  | { op: "reorder_list" }
  | { op: "unresolved" };

export type ApplyResult = { ok: true; content: string } | { ok: false; reason: string };

export const REASON = {
  badLine: "内部错误：待办行定位失效",
  emptyTodo: "待办内容为空",
  todoBreak: "待办内容不能包含换行",
  emptyTag: "标签名为空",
  noTag: "这条笔记本来就没有这个标签",
  noList: "正文里没有有序列表",
  listInOrder: "列表已经是按序号排好的",
  noRange: "要改的那处已经找不到了",
  replacementBreak: "替换内容不能包含换行",
  tooMany: "匹配太多，请连上下文一起说",
  notFound: "没找到要改的那句，换个说法再说一次",
  unsupported: "unsupported op",
  moved: "笔记内容变了，要改的那处对不上了，请重新说一次",
  nothingHeard: "没听到要记的内容",
} as const;

export const noSuchTodo = (index: number, count: number) => `第 ${index} 条待办不存在（这条笔记一共有 ${count} 条待办）`;

// ---------------------------------------------------------------- the local grammar

const SERVER_WORDS = ["标签", "待办", "置顶", "取消置顶", "打勾", "勾选", "改写", "精简", "正式", "口语", "详细", "简洁"];
const VERBS = ["改成", "换成", "改为", "换为", "变成"];
const QUOTES: [string, string][] = [
  ['"', '"'],
  ["'", "'"],
  ["“", "”"],
  ["‘", "’"],
  ["「", "」"],
  ["『", "』"],
];

function unquote(s: string): string {
  for (const [open, close] of QUOTES) if (s.length >= 2 && s.startsWith(open) && s.endsWith(close)) return s.slice(open.length, -close.length);
  return s;
}

/** "把 A 改成 B" (and its sister verbs) as target and replacement; null when the phrase is not that plain. */
export function localReplacement(instruction: string): { target: string; replacement: string } | null {
  const text = instruction.trim();
  if (SERVER_WORDS.some((w) => text.includes(w))) return null;
  let at = -1;
  let verb = "";
  for (const v of VERBS) {
    const i = text.indexOf(v, 1);
    if (i >= 1 && (at < 0 || i < at)) {
      at = i;
      verb = v;
    }
  }
  if (at < 0) return null;
  const target = unquote(text.slice(0, at).replace(/^[把将]/, "").trim());
  const replacement = unquote(text.slice(at + verb.length).replace(/[。！？，、；\s]+$/u, "").trim());
  if ([...target].length < 2 || replacement.length < 1 || /[\r\n]/.test(target + replacement)) return null;
  return { target, replacement };
}

// ---------------------------------------------------------------- the loose matcher

export interface TextRange {
  start: number;
  end: number;
}

export type MatchResult = { ok: true; ranges: TextRange[] } | { ok: false; error: "not_found" | "too_many_candidates" };

const isLooseSpace = (c: string) => c !== "\n" && c !== "\r" && /\s/.test(c);
const MAX_MATCHES = 20;

/** Every non-overlapping occurrence of the target, white space other than line breaks ignored on both sides. */
export function looseMatch(text: string, target: string): MatchResult {
  const needle = [...target].filter((c) => !isLooseSpace(c)).join("");
  if ([...needle].length < 2) return { ok: false, error: "not_found" };
  let squeezed = "";
  const origin: number[] = [];
  for (let i = 0; i < text.length; i++) {
    if (isLooseSpace(text[i]!)) continue;
    squeezed += text[i];
    origin.push(i);
  }
  const ranges: TextRange[] = [];
  for (let at = squeezed.indexOf(needle); at >= 0; at = squeezed.indexOf(needle, at + needle.length)) {
    if (ranges.length === MAX_MATCHES) return { ok: false, error: "too_many_candidates" };
    ranges.push({ start: origin[at]!, end: origin[at + needle.length - 1]! + 1 });
  }
  return ranges.length ? { ok: true, ranges } : { ok: false, error: "not_found" };
}

export function matchReason(error: "not_found" | "too_many_candidates"): string {
  return error === "too_many_candidates" ? REASON.tooMany : REASON.notFound;
}

/** The text with each range replaced, and the new ranges with the texts they replaced. */
export function replaceRanges(text: string, ranges: TextRange[], replacement: string): { ok: true; content: string; diffs: InlineDiff[] } | { ok: false; reason: string } {
  if (ranges.length === 0) return { ok: false, reason: REASON.noRange };
  if (/[\r\n]/.test(replacement)) return { ok: false, reason: REASON.replacementBreak };
  const sorted = [...ranges].sort((a, b) => a.start - b.start);
  let out = "";
  let pos = 0;
  const diffs: InlineDiff[] = [];
  for (const r of sorted) {
    out += text.slice(pos, r.start);
    diffs.push({ from: out.length, to: out.length + replacement.length, removed: text.slice(r.start, r.end) });
    out += replacement;
    pos = r.end;
  }
  return { ok: true, content: out + text.slice(pos), diffs };
}

// ---------------------------------------------------------------- operations

const TASK_LINE = /^(\s*)([-*+])\s+\[([ xX])\]\s+(.*)$/;

interface Line {
  text: string;
  start: number;
  /** Offset after the line's break (or the text's end). */
  next: number;
}

function linesOf(text: string): Line[] {
  const out: Line[] = [];
  let start = 0;
  for (;;) {
    const nl = text.indexOf("\n", start);
    if (nl < 0) {
      out.push({ text: text.slice(start), start, next: text.length });
      return out;
    }
    out.push({ text: text.slice(start, nl), start, next: nl + 1 });
    start = nl + 1;
  }
}

export function taskLines(text: string): Line[] {
  return linesOf(text).filter((l) => TASK_LINE.test(l.text.replace(/\r$/, "")));
}

function toggleTodo(text: string, index: number): ApplyResult {
  const tasks = taskLines(text);
  if (!Number.isInteger(index) || index < 1 || index > tasks.length) return { ok: false, reason: noSuchTodo(index, tasks.length) };
  const line = tasks[index - 1]!;
  const cr = line.text.endsWith("\r") ? "\r" : "";
  const m = TASK_LINE.exec(cr ? line.text.slice(0, -1) : line.text);
  if (!m) return { ok: false, reason: REASON.badLine };
  const [, indent, mark, box, rest] = m;
  const next = `${indent}${mark} ${box === " " ? "[x]" : "[ ]"} ${rest}${cr}`;
  return { ok: true, content: text.slice(0, line.start) + next + text.slice(line.start + line.text.length) };
}

function deleteItem(text: string, index: number): ApplyResult {
  const tasks = taskLines(text);
  if (!Number.isInteger(index) || index < 1 || index > tasks.length) return { ok: false, reason: noSuchTodo(index, tasks.length) };
  const line = tasks[index - 1]!;
  // The last line takes the break before it along.
  if (line.next === text.length && !text.endsWith("\n") && line.start > 0) return { ok: true, content: text.slice(0, line.start - 1) };
  return { ok: true, content: text.slice(0, line.start) + text.slice(line.next) };
}

function insertItem(text: string, item: string, afterIndex: number | undefined): ApplyResult {
  if (!item.trim()) return { ok: false, reason: REASON.emptyTodo };
  if (/[\r\n]/.test(item)) return { ok: false, reason: REASON.todoBreak };
  const tasks = taskLines(text);
  const entry = `- [ ] ${item.trim()}`;
  let after: Line | undefined;
  if (afterIndex !== undefined && afterIndex !== null) {
    if (!Number.isInteger(afterIndex) || afterIndex < 1 || afterIndex > tasks.length) return { ok: false, reason: noSuchTodo(afterIndex, tasks.length) };
    after = tasks[afterIndex - 1];
  } else after = tasks[tasks.length - 1];
  if (!after) return { ok: true, content: text === "" ? entry : `${text}${text.endsWith("\n") ? "" : "\n"}${entry}` };
  const end = after.start + after.text.length;
  return { ok: true, content: `${text.slice(0, end)}\n${entry}${text.slice(end)}` };
}

function cleanTag(name: string): string {
  return (name ?? "").trim().replace(/^[#＃]+/, "").trim();
}

function removeTag(text: string, name: string): ApplyResult {
  const tag = cleanTag(name);
  if (!tag) return { ok: false, reason: REASON.emptyTag };
  const next = removeTagRuns(text, tag);
  return next === text ? { ok: false, reason: REASON.noTag } : { ok: true, content: next };
}

const NUMBERED = /^(\d+)([.)])\s+(.*)$/;

function reorderList(text: string): ApplyResult {
  const lines = text.split("\n");
  let any = false;
  let changed = false;
  const out: string[] = [];
  for (let i = 0; i < lines.length; ) {
    if (!NUMBERED.test(lines[i]!)) {
      out.push(lines[i]!);
      i++;
      continue;
    }
    any = true;
    // One run: numbered items, each with its indented continuation lines.
    const items: { n: number; mark: string; body: string; rest: string[] }[] = [];
    while (i < lines.length) {
      const m = NUMBERED.exec(lines[i]!);
      if (!m) break;
      const item = { n: Number(m[1]), mark: m[2]!, body: m[3]!, rest: [] as string[] };
      i++;
      while (i < lines.length && lines[i]!.trim() !== "" && /^\s/.test(lines[i]!)) item.rest.push(lines[i++]!);
      items.push(item);
    }
    const sorted = items.map((item, k) => ({ item, k })).sort((a, b) => a.item.n - b.item.n || a.k - b.k);
    sorted.forEach(({ item }, k) => {
      const line = `${k + 1}${item.mark} ${item.body}`;
      const before = items[k]!;
      if (item !== before || before.n !== k + 1) changed = true;
      out.push(line, ...item.rest);
    });
  }
  if (!any) return { ok: false, reason: REASON.noList };
  if (!changed) return { ok: false, reason: REASON.listInOrder };
  return { ok: true, content: out.join("\n") };
}

/** One operation applied to the text, or the reason it cannot be. */
export function applyVoiceEditOp(text: string, op: VoiceEditOp): ApplyResult {
  switch (op.op) {
    case "toggle_todo":
      return toggleTodo(text, op.index);
    case "delete_item":
      return deleteItem(text, op.index);
    case "insert_item":
      return insertItem(text, op.text ?? "", op.afterIndex);
    case "add_tag": {
      const tag = cleanTag(op.name);
      if (!tag) return { ok: false, reason: REASON.emptyTag };
      return { ok: true, content: insertTagsAtHead(text, [tag]) };
    }
    case "remove_tag":
      return removeTag(text, op.name);
    case "reorder_list":
      return reorderList(text);
    case "rewrite":
      return typeof op.content === "string" ? { ok: true, content: op.content } : { ok: false, reason: REASON.unsupported };
    case "replace_text": {
      const m = looseMatch(text, op.target ?? "");
      if (!m.ok) return { ok: false, reason: matchReason(m.error) };
      const r = replaceRanges(text, m.ranges, op.replacement ?? "");
      return r.ok ? { ok: true, content: r.content } : r;
    }
    default:
      return { ok: false, reason: REASON.unsupported };
  }
}

// ---------------------------------------------------------------- differences

export interface InlineDiff {
  from: number;
  to: number;
  removed: string;
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The change from one text to the other as one range of the new text, never splitting a surrogate pair. */
export function diffOf(before: string, after: string): InlineDiff | null {
  if (before === after) return null;
  let p = 0;
  const max = Math.min(before.length, after.length);
  while (p < max && before.charCodeAt(p) === after.charCodeAt(p)) p++;
  if (p > 0 && isHigh(before.charCodeAt(p - 1))) p--;
  let s = 0;
  while (s < max - p && before.charCodeAt(before.length - 1 - s) === after.charCodeAt(after.length - 1 - s)) s++;
  if (s > 0 && isLow(after.charCodeAt(after.length - s))) s--;
  return { from: p, to: after.length - s, removed: before.slice(p, before.length - s) };
}

/** An operation from the server's answer, or null when it is not one this client knows how to read. */
export function opOf(v: unknown): VoiceEditOp | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  const str = (k: string) => (typeof o[k] === "string" ? (o[k] as string) : "");
  const num = (k: string) => (typeof o[k] === "number" ? (o[k] as number) : Number.NaN);
  const list = (k: string) => (Array.isArray(o[k]) ? (o[k] as unknown[]).filter((x): x is string => typeof x === "string") : []);
  switch (o.op) {
    case "replace_text":
      return { op: "replace_text", target: str("target"), replacement: str("replacement") };
    case "dictate":
      return { op: "dictate", text: str("text"), todos: list("todos"), tags: list("tags") };
    case "toggle_pin":
      return { op: "toggle_pin", value: o.value === true };
    case "rewrite":
      return { op: "rewrite", content: str("content") };
    case "toggle_todo":
    case "delete_item":
      return { op: o.op, index: num("index") };
    case "insert_item":
      return { op: "insert_item", text: str("text"), afterIndex: typeof o.afterIndex === "number" ? o.afterIndex : undefined };
    case "add_tag":
    case "remove_tag":
      return { op: o.op, name: str("name") };
    case "reorder_list":
    case "unresolved":
      return { op: o.op };
    default:
      return null;
  }
}
