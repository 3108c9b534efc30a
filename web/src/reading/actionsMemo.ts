// The actions memo's text: tasks tagged "我的行动", each with detail lines ("来源", "加入", "结果", "更新")
// under it. Reading the records and every edit are plain text functions; the hook writes their results.
import { parseTasks, setTaskChecked, splitTaskMeta } from "../tasks";

export const ACTIONS_TAG = "我的行动";
export const ACTIONS_TAG_LINE = `#${ACTIONS_TAG}`;
export const LABEL_SOURCE = "来源";
export const LABEL_JOINED = "加入";
export const LABEL_RESULT = "结果";
export const LABEL_UPDATE = "更新";

/** The list filter of the actions memo: the user's memos with the tag, or the tag clause alone. */
export function actionsFilter(userId: string | undefined): string {
  const tag = `tag in [${JSON.stringify(ACTIONS_TAG)}]`;
  return userId ? `creator_id == ${userId} && ${tag}` : tag;
}

export interface ActionRecord {
  title: string;
  checked: boolean;
  taskIndex: number;
  doneDate?: string;
  source?: string;
  joinedAt?: string;
  result?: string;
  update?: string;
}

/** Titles compare with runs of white space made one blank and the ends trimmed; case matters. */
export const normaliseTitle = (s: string) => s.replace(/\s+/g, " ").trim();
/** The looser form changes of thinking compare with: also lower case. */
export const looseTitle = (s: string) => normaliseTitle(s).toLowerCase();

const TASK_LINE = /^\s*(?:>\s*)*(?:[-*+]|\d{1,9}[.)])\s+\[[ xX]\]/;
const DETAIL = /^\s*[-*+]\s*([^：\s][^：]*?)：\s*(.*)$/;

const linesOf = (text: string) => text.split(/\r\n|\r|\n/);

/** The detail lines of the task at `line`: [line number, label, value] until the next task or an unindented line. */
function detailLines(lines: string[], line: number): { at: number; label: string; value: string }[] {
  const out: { at: number; label: string; value: string }[] = [];
  for (let i = line + 1; i < lines.length; i++) {
    const l = lines[i]!;
    if (TASK_LINE.test(l) || !/^\s+\S/.test(l)) break;
    const m = DETAIL.exec(l);
    if (m) out.push({ at: i, label: m[1]!.trim(), value: m[2]!.trim() });
  }
  return out;
}

export function parseActions(content: string): ActionRecord[] {
  const lines = linesOf(content);
  return parseTasks(content).map((task) => {
    const details = detailLines(lines, task.lineNumber);
    const last = (label: string) => details.filter((d) => d.label === label).at(-1)?.value;
    const meta = splitTaskMeta(task.content);
    return {
      title: normaliseTitle(meta.body),
      checked: task.checked,
      taskIndex: task.taskIndex,
      doneDate: meta.done,
      source: last(LABEL_SOURCE),
      joinedAt: last(LABEL_JOINED),
      result: last(LABEL_RESULT),
      update: last(LABEL_UPDATE),
    };
  });
}

export const findAction = (content: string, title: string) => parseActions(content).find((a) => a.title === normaliseTitle(title));

export function actionBlock(a: { title: string; source: string; joinedAt: string }): string {
  return [`- [ ] ${normaliseTitle(a.title)}`, `  - ${LABEL_SOURCE}：${a.source}`, `  - ${LABEL_JOINED}：${a.joinedAt}`].join("\n");
}

/** A new actions memo: the block, a blank line and the tag line last. */
export const newActionsMemo = (block: string) => `${block}\n\n${ACTIONS_TAG_LINE}`;

/** The memo text with the block added before its first task, else before its tag line, else at the end. */
export function insertAction(content: string, block: string): string {
  const lines = linesOf(content.replace(/\s+$/, ""));
  let at = lines.findIndex((l) => TASK_LINE.test(l));
  if (at < 0) at = lines.findIndex((l) => l.trim() === ACTIONS_TAG_LINE);
  if (at < 0) return `${lines.join("\n")}\n\n${block}`;
  lines.splice(at, 0, ...block.split("\n"), "");
  return lines.join("\n");
}

/** Records a result or an update: the last such line under the task is replaced, or one is added after its details. */
export function recordDetail(content: string, title: string, label: typeof LABEL_RESULT | typeof LABEL_UPDATE, text: string): string {
  const value = text.trim();
  if (!value) return content;
  const action = findAction(content, title);
  if (!action) return content;
  const task = parseTasks(content)[action.taskIndex]!;
  const lines = linesOf(content);
  const details = detailLines(lines, task.lineNumber);
  const line = `  - ${label}：${value}`;
  const same = details.filter((d) => d.label === label).at(-1);
  if (same) lines[same.at] = line;
  else {
    // after the last line that still belongs to the task's block
    let end = task.lineNumber;
    for (let i = task.lineNumber + 1; i < lines.length; i++) {
      if (TASK_LINE.test(lines[i]!) || !/^\s+\S/.test(lines[i]!)) break;
      end = i;
    }
    lines.splice(end + 1, 0, line);
  }
  return lines.join("\n");
}

export function checkAction(content: string, title: string, checked: boolean, now: Date): string {
  const action = findAction(content, title);
  if (!action || action.checked === checked) return content;
  return setTaskChecked(content, action.taskIndex, checked, now);
}

/** A change of thinking's state from the actions: done when its action is checked, added when present. */
export function changeState(actions: readonly ActionRecord[], suggestionTitle: string, history: readonly string[]): { state: "done" | "added" | "todo"; action?: ActionRecord } {
  const titles = new Set([suggestionTitle, ...history].map(looseTitle));
  const action = actions.find((a) => titles.has(looseTitle(a.title)));
  if (!action) return { state: "todo" };
  return { state: action.checked ? "done" : "added", action };
}
