// Task rewrites that involve the repeat rule: check/uncheck, skip one occurrence, change one only.

import { formatLocalDate } from "./dates";
import { nextOccurrence, nextOccurrenceLine, parseRepeatRule, shiftTaskMeta } from "./repeat";
import { formatTaskMeta, splitTaskMeta, type TaskMeta } from "./taskMeta";
import { TASK_LINE_RE, childBlockRange, readTaskLine, taskLineNumber } from "./taskLine";
import { joinLines, replaceLines, splitLines } from "./lines";

function lineParts(line: string): { text: string; cr: "\r" | "" } {
  return line.endsWith("\r") ? { text: line.slice(0, -1), cr: "\r" } : { text: line, cr: "" };
}

/** Where a line inserted after the task on line t goes: after its child block, else right after it. */
function insertionLine(content: string, t: number): number {
  return childBlockRange(content, t)?.end ?? t + 1;
}

/**
 * Checks or unchecks the task line at lineNumber. Checking an open repeating task adds the line of
 * its next occurrence after the task's child block.
 */
export function setTaskCheckedAtLine(content: string, lineNumber: number, checked: boolean, now: Date | number): string {
  const split = splitLines(content);
  const lines = split.lines;
  if (!Number.isInteger(lineNumber) || lineNumber < 0 || lineNumber >= lines.length) return content;
  const { text, cr } = lineParts(lines[lineNumber]);
  const m = TASK_LINE_RE.exec(text);
  if (!m) return content;
  const wasChecked = m[2] !== " ";
  const meta = splitTaskMeta(m[3]);
  const next: TaskMeta = { ...meta };
  delete next.cancelled;
  if (checked) next.done = formatLocalDate(now);
  else delete next.done;
  lines[lineNumber] = `${m[1]}[${checked ? "x" : " "}]${formatTaskMeta(next)}${cr}`;
  if (checked && !wasChecked) {
    const occurrence = nextOccurrenceLine(m[1], meta, now, cr);
    if (occurrence !== null) {
      const at = insertionLine(content, lineNumber);
      replaceLines(split, at, at, [occurrence]);
    }
  }
  return joinLines(split);
}

export function setTaskChecked(content: string, taskIndex: number, checked: boolean, now: Date | number): string {
  const line = taskLineNumber(content, taskIndex);
  return line === -1 ? content : setTaskCheckedAtLine(content, line, checked, now);
}

/** Moves a repeating task to its next occurrence without completing it. */
export function skipOccurrence(content: string, taskIndex: number, now: Date | number): string {
  const info = readTaskLine(content, taskIndex);
  if (!info?.meta.repeat) return content;
  const rule = parseRepeatRule(info.meta.repeat);
  if (!rule) return content;
  const today = formatLocalDate(now);
  const reference =
    rule.basis === "completion" ? today : (info.meta.scheduled ?? info.meta.due ?? today).slice(0, 10);
  const next = nextOccurrence(rule, reference, now);
  if (!next) return content;
  const split = splitLines(content);
  split.lines[info.lineNumber] = `${info.prefix}[${info.mark === " " ? " " : "x"}]${formatTaskMeta(shiftTaskMeta(info.meta, reference, next, rule))}${info.cr}`;
  return joinLines(split);
}

/**
 * The user changed one occurrence of a repeating task only: the edited task (in newContent) loses
 * its rule and the next occurrence, computed from the old task, is added after it.
 */
export function detachOccurrence(oldContent: string, newContent: string, taskIndex: number, now: Date | number): string {
  const old = readTaskLine(oldContent, taskIndex);
  if (!old?.meta.repeat || !parseRepeatRule(old.meta.repeat)) return newContent;
  const occurrence = nextOccurrenceLine(old.prefix, old.meta, now, old.cr);
  if (occurrence === null) return newContent;
  const edited = readTaskLine(newContent, taskIndex);
  if (!edited) return newContent;
  const split = splitLines(newContent);
  const meta: TaskMeta = { ...edited.meta };
  delete meta.repeat;
  split.lines[edited.lineNumber] = `${edited.prefix}[${edited.mark === " " ? " " : "x"}]${formatTaskMeta(meta)}${edited.cr}`;
  const at = insertionLine(newContent, edited.lineNumber);
  replaceLines(split, at, at, [occurrence.endsWith("\r") ? occurrence : occurrence + edited.cr]);
  return joinLines(split);
}
