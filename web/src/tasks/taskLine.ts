// Task items inside memo text: finding them, reading a task line and rewriting it.

import { MEMO_SYNTAX, parseMarkdown, walkListItems } from "../markdown/parse";
import { replaceBracketLinks } from "../format/titles";
import { parseMemoLinks } from "../format/links";
import { imageMarkerNameOfLine } from "../format/markers";
import { lineEnding } from "../format/frontmatter";
import { formatLocalDate } from "./dates";
import { joinLines, replaceLines, splitLines } from "./lines";
import {
  PRIORITY_EMOJI,
  findTaskMetaSpans,
  formatTaskMeta,
  priorityOfBody,
  splitTaskMeta,
  stripPriority,
  type Priority,
  type TaskMeta,
  type TaskMetaField,
} from "./taskMeta";

const LIST_MARKER = "(?:[-*+]|\\d{1,9}[.)])";
/** Groups: prefix, mark, rest. */
export const TASK_LINE_RE = new RegExp(`^(\\s*(?:>+\\s*)?${LIST_MARKER}\\s+)\\[([ xX])\\](\\s*.*)$`);
const TASK_CONTENT_RE = new RegExp(`^\\s*(?:>+\\s*)?${LIST_MARKER}\\s+\\[[ xX]\\]\\s*(.*)$`);
const QUOTE_CHILD_RE = /^(\s*)>\s?(.*)$/;
const TASK_CHILD_RE = new RegExp(`^(\\s*)${LIST_MARKER}\\s+\\[([ xX])\\]\\s*(.*)$`);

export interface TaskPosition {
  lineNumber: number;
  checked: boolean;
}

export interface ParsedTask {
  lineNumber: number;
  taskIndex: number;
  checked: boolean;
  content: string;
  indentation: number;
  parentTask: boolean;
}

export interface TaskLineInfo {
  lineNumber: number;
  prefix: string;
  mark: string;
  meta: TaskMeta;
  cr: "\r" | "";
}

export interface Subtask {
  text: string;
  done: boolean;
}

export interface TaskChildBlock {
  note: string;
  images: string[];
  subtasks: Subtask[];
}

interface TaskItem extends TaskPosition {
  parentTask: boolean;
}

// ---------------------------------------------------------------------------------------------
// Finding task items

// A box can only come from the literal characters, so text without one needs no parse.
const MAY_HOLD_BOX = /\[[ \txX]\]/;

function findTaskItems(content: string): TaskItem[] {
  const items: TaskItem[] = [];
  if (!MAY_HOLD_BOX.test(content)) return items;
  walkListItems(parseMarkdown(content, MEMO_SYNTAX), (item, enclosingTask) => {
    if (typeof item.checked !== "boolean") return false;
    items.push({ lineNumber: (item.position?.start.line ?? 1) - 1, checked: item.checked, parentTask: enclosingTask });
    return true;
  });
  return items;
}

// Gathering runs over every memo on every load; the parse result is kept per content.
const CACHE_LIMIT = 8192;
const itemCache = new Map<string, readonly TaskItem[]>();

function taskItems(content: string): readonly TaskItem[] {
  const text = typeof content === "string" ? content : "";
  const hit = itemCache.get(text);
  if (hit) return hit;
  const items = Object.freeze(findTaskItems(text).map((i) => Object.freeze(i)));
  if (itemCache.size >= CACHE_LIMIT) itemCache.delete(itemCache.keys().next().value as string);
  itemCache.set(text, items);
  return items;
}

/** Drops the cached task items (tests and memory pressure). */
export function clearTaskCache(): void {
  itemCache.clear();
}

export function taskPositions(content: string): TaskPosition[] {
  return taskItems(content).map((i) => ({ lineNumber: i.lineNumber, checked: i.checked }));
}

function lineWithoutCr(line: string): { text: string; cr: "\r" | "" } {
  return line.endsWith("\r") ? { text: line.slice(0, -1), cr: "\r" } : { text: line, cr: "" };
}

export function parseTasks(content: string): ParsedTask[] {
  const items = taskItems(content);
  if (items.length === 0) return [];
  const lines = splitLines(content).lines;
  return items.map((item, taskIndex) => {
    const raw = lines[item.lineNumber] ?? "";
    const { text } = lineWithoutCr(raw);
    const m = TASK_CONTENT_RE.exec(text);
    return {
      lineNumber: item.lineNumber,
      taskIndex,
      checked: item.checked,
      content: m ? m[1] : "",
      indentation: /^\s*/.exec(raw)![0].length,
      parentTask: item.parentTask,
    };
  });
}

export function taskLineNumber(content: string, taskIndex: number): number {
  const items = taskItems(content);
  return Number.isInteger(taskIndex) && taskIndex >= 0 && taskIndex < items.length ? items[taskIndex].lineNumber : -1;
}

function infoAtLine(lines: string[], lineNumber: number): TaskLineInfo | null {
  if (!Number.isInteger(lineNumber) || lineNumber < 0 || lineNumber >= lines.length) return null;
  const { text, cr } = lineWithoutCr(lines[lineNumber]);
  const m = TASK_LINE_RE.exec(text);
  if (!m) return null;
  return { lineNumber, prefix: m[1], mark: m[2], meta: splitTaskMeta(m[3]), cr };
}

export function readTaskLine(content: string, taskIndex: number): TaskLineInfo | null {
  const line = taskLineNumber(content, taskIndex);
  return line === -1 ? null : infoAtLine(splitLines(content).lines, line);
}

export function taskCounts(content: string): { total: number; completed: number; incomplete: number } {
  const items = taskItems(content);
  const completed = items.filter((i) => i.checked).length;
  return { total: items.length, completed, incomplete: items.length - completed };
}

export function hasCheckedTasks(content: string): boolean {
  return taskItems(content).some((i) => i.checked);
}

// ---------------------------------------------------------------------------------------------
// Child blocks (subtasks and notes indented under a task)

const leadingWs = (s: string) => /^\s*/.exec(s)![0];

function childLine(text: string): { indent: string; glyph: string } | null {
  const t = TASK_CHILD_RE.exec(text);
  if (t) return { indent: t[1], glyph: (t[2] === " " ? "☐ " : "☑ ") + t[3] };
  const q = QUOTE_CHILD_RE.exec(text);
  if (q) return { indent: q[1], glyph: q[2] };
  return null;
}

/** Lines [start, end) of the child block under the task line t, with their indentation, or null. */
export function childBlockRange(content: string, t: number): { start: number; end: number; indent: string } | null {
  const lines = typeof content === "string" ? splitLines(content).lines : [];
  return rangeIn(lines, t);
}

function rangeIn(lines: string[], t: number): { start: number; end: number; indent: string } | null {
  if (!Number.isInteger(t) || t < 0 || t >= lines.length) return null;
  const own = leadingWs(lineWithoutCr(lines[t]).text).length;
  let indent: string | null = null;
  let end = t + 1;
  for (let i = t + 1; i < lines.length; i++) {
    const { text } = lineWithoutCr(lines[i]);
    if (text.trim() === "") break;
    const c = childLine(text);
    if (!c || c.indent.length <= own || (indent !== null && c.indent !== indent)) break;
    indent = c.indent;
    end = i + 1;
  }
  return indent === null ? null : { start: t + 1, end, indent };
}

export function parseChildLines(lines: readonly string[]): TaskChildBlock {
  const notes: string[] = [];
  const images: string[] = [];
  const subtasks: Subtask[] = [];
  for (const raw of lines) {
    const line = raw.trimEnd();
    if (line.startsWith("☐") || line.startsWith("☑")) {
      subtasks.push({ text: line.slice(1).trim(), done: line.startsWith("☑") });
      continue;
    }
    const image = imageMarkerNameOfLine(line);
    if (image) images.push(image);
    else notes.push(line);
  }
  while (notes.length > 0 && notes[notes.length - 1] === "") notes.pop();
  return { note: notes.join("\n"), images, subtasks };
}

export function childBlockLines(block: TaskChildBlock): string[] {
  const out: string[] = [];
  const note = (block.note ?? "").replace(/\r\n?/g, "\n").trimEnd();
  if (note !== "") for (const l of note.split("\n")) out.push(l.trimEnd());
  for (const name of block.images ?? []) if (name) out.push(`<!--img:${name}-->`);
  for (const s of block.subtasks ?? []) {
    const text = (s.text ?? "").trim();
    if (text) out.push(`${s.done ? "☑" : "☐"} ${text}`);
  }
  return out;
}

/** The Markdown lines of a child block, each ending with lineEnd. */
export function renderChildBlock(block: TaskChildBlock, indent: string, lineEnd: string): string[] {
  const out: string[] = [];
  for (const s of block.subtasks ?? []) {
    const text = (s.text ?? "").trim();
    if (text) out.push(`${indent}- [${s.done ? "x" : " "}] ${text}${lineEnd}`);
  }
  for (const line of childBlockLines({ ...block, subtasks: [] })) {
    out.push(`${indent}>${line ? " " + line : ""}${lineEnd}`);
  }
  return out;
}

export function subtaskProgress(subtasks: readonly Subtask[]): { done: number; total: number } {
  return { done: subtasks.filter((s) => s.done).length, total: subtasks.length };
}

const EMPTY_BLOCK: TaskChildBlock = { note: "", images: [], subtasks: [] };

export function readChildBlock(content: string, taskIndex: number): TaskChildBlock {
  const line = taskLineNumber(content, taskIndex);
  if (line === -1) return { ...EMPTY_BLOCK, images: [], subtasks: [] };
  const lines = splitLines(content).lines;
  if (!infoAtLine(lines, line)) return { ...EMPTY_BLOCK, images: [], subtasks: [] };
  const range = rangeIn(lines, line);
  if (!range) return { ...EMPTY_BLOCK, images: [], subtasks: [] };
  const glyphs = lines.slice(range.start, range.end).map((l) => childLine(lineWithoutCr(l).text)!.glyph);
  return parseChildLines(glyphs);
}

export function writeChildBlock(content: string, taskIndex: number, block: TaskChildBlock): string {
  const line = taskLineNumber(content, taskIndex);
  if (line === -1) return content;
  const split = splitLines(content);
  const lines = split.lines;
  const info = infoAtLine(lines, line);
  if (!info) return content;
  const range = rangeIn(lines, line);
  const start = line + 1;
  const end = range ? range.end : start;
  const width = range ? range.indent.length : leadingWs(lineWithoutCr(lines[line]).text).length + 2;
  const rendered = renderChildBlock(block, " ".repeat(width), info.cr);
  replaceLines(split, start, end, rendered);
  return joinLines(split);
}

// ---------------------------------------------------------------------------------------------
// Rewriting

/** Rewrites the task's line from its metadata; unchanged when the index or line is not a task. */
export function rewriteTask(
  content: string,
  taskIndex: number,
  callback: (meta: TaskMeta, checked: boolean) => { meta: TaskMeta; checked: boolean },
): string {
  const line = taskLineNumber(content, taskIndex);
  if (line === -1) return content;
  const split = splitLines(content);
  const info = infoAtLine(split.lines, line);
  if (!info) return content;
  const next = callback(info.meta, info.mark !== " ");
  split.lines[line] = `${info.prefix}[${next.checked ? "x" : " "}]${formatTaskMeta(next.meta)}${info.cr}`;
  return joinLines(split);
}

const markFollowsDates = (meta: TaskMeta) => ({ meta, checked: !!(meta.done || meta.cancelled) });

function withField(meta: TaskMeta, field: TaskMetaField, value: string | null | undefined): TaskMeta {
  const next: TaskMeta = { ...meta };
  if (value === null || value === undefined) delete next[field];
  else next[field] = value;
  return next;
}

export function setTaskMetaField(content: string, taskIndex: number, field: TaskMetaField, value: string | null): string {
  return rewriteTask(content, taskIndex, (meta) => markFollowsDates(withField(meta, field, value)));
}

export function setTaskDue(content: string, taskIndex: number, value: string | null): string {
  return setTaskMetaField(content, taskIndex, "due", value);
}

const trimmedOrNull = (v: string | null | undefined) => {
  const t = typeof v === "string" ? v.trim() : "";
  return t === "" ? null : t;
};

export function setTaskReminder(content: string, taskIndex: number, value: string | null): string {
  return setTaskMetaField(content, taskIndex, "reminder", trimmedOrNull(value));
}

export function setTaskRepeat(content: string, taskIndex: number, text: string | null): string {
  return setTaskMetaField(content, taskIndex, "repeat", trimmedOrNull(text));
}

export function clearTaskRepeat(content: string, taskIndex: number): string {
  return setTaskMetaField(content, taskIndex, "repeat", null);
}

export function cancelTask(content: string, taskIndex: number, now: Date | number): string {
  const today = formatLocalDate(now);
  return rewriteTask(content, taskIndex, (meta) => {
    const next = withField(meta, "done", null);
    next.cancelled = today;
    return { meta: next, checked: true };
  });
}

export function setTaskPriority(content: string, taskIndex: number, priority: Priority | null): string {
  return rewriteTask(content, taskIndex, (meta, checked) => {
    const body = stripPriority(meta.body);
    return { meta: { ...meta, body: priority ? `${body} ${PRIORITY_EMOJI[priority]}` : body }, checked };
  });
}

const normalizeTaskText = (text: string) => (typeof text === "string" ? text.replace(/\s+/g, " ").trim() : "");

export function renameTask(content: string, taskIndex: number, text: string): string {
  const name = normalizeTaskText(text);
  if (!name) return content;
  return rewriteTask(content, taskIndex, (meta) => {
    const priority = priorityOfBody(meta.body);
    const body = leadingWs(meta.body) + name + (priority ? " " + PRIORITY_EMOJI[priority] : "");
    return markFollowsDates({ ...meta, body });
  });
}

export function deleteTask(content: string, taskIndex: number): string {
  const line = taskLineNumber(content, taskIndex);
  if (line === -1) return content;
  const split = splitLines(content);
  const lines = split.lines;
  if (!infoAtLine(lines, line)) return content;
  let end = rangeIn(lines, line)?.end ?? line + 1;
  if (end < lines.length && lines[end].trim() === "") end++;
  replaceLines(split, line, end, []);
  return joinLines(split);
}

const FENCE_LINE = /^ {0,3}(`{3,}|~{3,})(.*)$/;

/** The fence that closes a code block still open at the end of text, or null. */
function openFenceAtEnd(text: string): string | null {
  let open: string | null = null;
  for (const raw of splitLines(text).lines) {
    const m = FENCE_LINE.exec(raw.replace(/\r$/, ""));
    if (!m) continue;
    if (open === null) {
      if (m[1][0] === "`" && m[2].includes("`")) continue;
      open = m[1];
    } else if (m[1][0] === open[0] && m[1].length >= open.length && m[2].trim() === "") {
      open = null;
    }
  }
  return open;
}

export function appendTask(content: string, text: string): string {
  const name = normalizeTaskText(text);
  if (!name) return content;
  const source = typeof content === "string" ? content : "";
  const base = source.trimEnd();
  if (base === "") return "- [ ] " + name;
  const le = lineEnding(source);
  const lastLine = splitLines(base).lines.pop() ?? "";
  // a fence left open would swallow the task into its code block: close it first
  const fence = openFenceAtEnd(base);
  if (fence) return base + le + fence + le + le + "- [ ] " + name;
  return base + (TASK_LINE_RE.test(lastLine) ? le : le + le) + "- [ ] " + name;
}

export function removeCheckedTasks(content: string): string {
  const items = taskItems(content).filter((i) => i.checked);
  if (items.length === 0) return content;
  const split = splitLines(content);
  const lines = split.lines;
  const drop = new Set<number>();
  for (const item of items) {
    drop.add(item.lineNumber);
    const range = rangeIn(lines, item.lineNumber);
    const end = range ? range.end : item.lineNumber + 1;
    for (let i = item.lineNumber + 1; i < end; i++) drop.add(i);
    if (end < lines.length && lines[end].trim() === "") drop.add(end);
  }
  // from the last line up, so earlier line numbers stay valid
  for (const i of [...drop].sort((a, b) => b - a)) replaceLines(split, i, i + 1, []);
  return joinLines(split);
}

/** Offset in the content where the task's text ends (before trailing metadata), or null. */
export function taskBodyEndOffset(content: string, taskIndex: number): number | null {
  const line = taskLineNumber(content, taskIndex);
  if (line === -1) return null;
  const lines = splitLines(content).lines;
  const { text } = lineWithoutCr(lines[line] ?? "");
  const m = TASK_LINE_RE.exec(text);
  if (!m) return null;
  const rest = m[3];
  let end = rest.length;
  const spans = findTaskMetaSpans(rest);
  for (let k = spans.length - 1; k >= 0; k--) {
    if (rest.slice(spans[k].end, end).trim() !== "") break;
    end = spans[k].start;
  }
  while (end > 0 && (rest[end - 1] === " " || rest[end - 1] === "\t")) end--;
  let offset = 0;
  for (let i = 0; i < line; i++) offset += lines[i].length + 1;
  return offset + m[1].length + 3 + end;
}

// ---------------------------------------------------------------------------------------------
// Display text

function replaceDelimited(text: string, marker: string): string {
  if (!text.includes(marker)) return text;
  const m = marker.replace(/[*~=_]/g, "\\$&");
  const ch = marker[0].replace(/[*~=_]/g, "\\$&");
  const re = new RegExp(`${m}([^\\s${ch}](?:[^${ch}]*[^\\s${ch}])?)${m}`, "g");
  return text.replace(re, "$1");
}

/** Display text of a task: links resolved, markup removed, whitespace collapsed. */
export function plainTaskText(text: string): string {
  let t = typeof text === "string" ? text : "";
  if (t.includes("[[memo:")) {
    let out = "";
    let cursor = 0;
    for (const link of parseMemoLinks(t)) {
      out += t.slice(cursor, link.index) + link.alias;
      cursor = link.index + link.raw.length;
    }
    t = out + t.slice(cursor);
  }
  t = replaceBracketLinks(t, true, () => "", true);
  t = replaceBracketLinks(t, false, (label) => label);
  for (const marker of ["**", "__", "~~", "=="]) t = replaceDelimited(t, marker);
  if (t.includes("`")) t = t.replace(/`([^`]+)`/g, "$1");
  t = replaceDelimited(t, "*");
  return t.replace(/ {2,}/g, " ").trim();
}

const GLYPH_LINE = /^(?:>\s*)*[☐☑]/;
const TAGS_ONLY = /^#[\p{L}\p{N}\p{S}_/-]{1,100}(?:\s+#[\p{L}\p{N}\p{S}_/-]{1,100})*$/u;
const EMPTY_HEADING = /^#{1,6}$/;

/** A short title for a memo in task views: its first line that is real text. */
export function memoTodoTitle(content: string): string {
  if (typeof content !== "string") return "";
  for (const raw of splitLines(content).lines) {
    const line = raw.trim();
    if (!line || TASK_LINE_RE.test(line) || GLYPH_LINE.test(line) || TAGS_ONLY.test(line) || EMPTY_HEADING.test(line)) continue;
    const stripped = line.replace(/^(?:>\s*)+/, "").replace(/^#{1,6}\s+/, "").replace(/^[-*+]\s+/, "");
    const title = plainTaskText(stripped);
    if (!title) continue;
    const chars = Array.from(title);
    return chars.length <= 24 ? title : chars.slice(0, 23).join("") + "…";
  }
  return "";
}

/** The text, a blank line and a link to uid with the title as alias (cut to 24 characters). */
export function appendMemoLink(text: string, uid: string, title: string): string {
  const alias = Array.from((typeof title === "string" ? title : "").replace(/[\]|]/g, "").replace(/\s+/g, " ").trim())
    .slice(0, 24)
    .join("")
    .trim();
  const link = alias ? `[[memo:${uid}|${alias}]]` : `[[memo:${uid}]]`;
  const t = typeof text === "string" ? text : "";
  const le = lineEnding(t);
  return t.trim() + le + le + link;
}

