// Lists: indentation per line from the enclosing lists, marks hidden or styled, task boxes, loose and
// tight ends, and numbered lists inside items that read as plain text.

import type { Decoration } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import type { ListLineInfo, PassContext } from "../context";
import type { PassOutput } from "../output";
import { checkbox, lineWithStyle, markClass } from "../widgets";
import type { NodeRules } from "./types";

export const QUOTE_PREFIX = /^[ \t]{0,3}(?:>[ \t]*)+/;

export function itemHasTask(item: SyntaxNode): boolean {
  for (let c = item.firstChild; c; c = c.nextSibling) if (c.name === "Task") return true;
  return false;
}
function listHasTask(list: SyntaxNode): boolean {
  for (let c = list.firstChild; c; c = c.nextSibling) if (c.name === "ListItem" && itemHasTask(c)) return true;
  return false;
}
function hasPrevItem(item: SyntaxNode): boolean {
  for (let p = item.prevSibling; p; p = p.prevSibling) if (p.name === "ListItem") return true;
  return false;
}

const listDecoCache = new Map<string, Decoration>();
function listLineDeco(info: ListLineInfo, first: boolean): Decoration {
  const hang = first && info.hang;
  const bullet = first && info.bullet;
  const taskHang = first && info.taskHang;
  const key = `${info.units}/${info.taskIndent}/${+hang}${+bullet}${+taskHang}`;
  let d = listDecoCache.get(key);
  if (!d) {
    let cls = "cm-md-list-pad";
    if (hang) cls += " cm-md-list-hang";
    if (bullet) cls += " cm-md-list-bullet";
    if (taskHang) cls += " cm-md-list-task-hang";
    d = lineWithStyle(cls, `--cm-list-units: ${info.units}; --cm-list-task-indent: ${info.taskIndent}`);
    listDecoCache.set(key, d);
  }
  return d;
}

function list(cx: PassContext, _out: PassOutput, node: SyntaxNode): void {
  const facts = cx.facts;
  const ordered = node.name === "OrderedList";
  const first = cx.lineNo(node.from);
  const end = cx.lineNo(node.to);
  facts.containers.push([first, end]);
  facts.at(end).listEnd = true;
  let hasTasks = false;
  let lastItem: SyntaxNode | null = null;
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.name !== "ListItem") continue;
    lastItem = c;
    if (itemHasTask(c)) hasTasks = true;
  }
  facts.listHasTasks.set(node.from, hasTasks);
  let loose = false;
  for (let n = first + 1; n < end && !loose; n++) {
    const t = cx.doc.line(n).text;
    if (/^[ \t]*$/.test(t) || facts.of(n).quoteBlank) loose = true;
  }
  if (lastItem) {
    const lastFirst = cx.lineNo(lastItem.from);
    if (loose && !itemHasTask(lastItem)) {
      facts.at(end).looseEnd = true;
      facts.at(lastFirst).looseEnd = true;
    }
    for (let n = cx.lo(lastFirst + 1); n <= cx.hi(end); n++) facts.at(n).lastItemCont = true;
  }
  // A numbered list inside an item whose numbers do not start at 1 right after text reads as plain text.
  if (ordered && node.parent?.name === "ListItem") {
    let i = 0;
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.name !== "ListItem") continue;
      const mark = c.firstChild;
      const num = mark ? parseInt(cx.doc.sliceString(mark.from, mark.to), 10) : NaN;
      const line = cx.lineNo(c.from);
      const before = line - 1;
      const ok =
        !Number.isNaN(num) &&
        num !== 1 &&
        before >= 1 &&
        (i === 0 ? facts.of(before).paraEnd : /^[ \t]*$/.test(cx.doc.line(before).text));
      if (!ok) break;
      facts.falseItems.add(c.from);
      i++;
    }
  }
}

function listItem(cx: PassContext, out: PassOutput, node: SyntaxNode): void {
  const facts = cx.facts;
  if (facts.falseItems.has(node.from)) return;
  const first = cx.lineOf(node.from);
  const last = cx.lineNo(node.to);
  const task = itemHasTask(node);
  const list = node.parent;
  const isFirst = !node.prevSibling || !hasPrevItem(node);
  if (!isFirst) facts.at(first.number).nonFirstItem = true;
  const before = first.number - 1;
  if (before >= 1 && facts.of(before).listItem) out.addLine(first, "cm-md-list-cont");
  else if ((first.number === 1 && list?.parent?.name === "Document") || facts.of(first.number).quoteStart) {
    out.addLine(first, "cm-md-list-first");
  }
  // Units and task indentation from the enclosing lists, innermost first.
  let units = 0;
  let taskIndent = 0;
  let item: SyntaxNode | null = node;
  for (let p = node.parent; p; p = p.parent) {
    if (p.name === "BulletList" || p.name === "OrderedList") {
      const lt = facts.listHasTasks.get(p.from) ?? listHasTask(p);
      if (!lt) units++;
      else if (item && !itemHasTask(item)) taskIndent++;
    } else if (p.name === "ListItem") {
      item = p;
      if (itemHasTask(p)) taskIndent++;
    }
  }
  if (task) taskIndent++;
  const ordered = list?.name === "OrderedList";
  const info: ListLineInfo = {
    units,
    taskIndent,
    hang: ordered && !task,
    bullet: !ordered && !task,
    taskHang: task,
    task,
  };
  facts.listFirstLines.add(first.number);
  for (let n = cx.lo(first.number); n <= cx.hi(last); n++) {
    const f = facts.at(n);
    f.listItem = true;
    f.task = task;
    facts.listLines.set(n, info);
    if (n > first.number) facts.listFirstLines.delete(n);
  }
}

function listMark(cx: PassContext, out: PassOutput, node: SyntaxNode): void {
  const item = node.parent;
  if (!item || item.name !== "ListItem" || cx.facts.falseItems.has(item.from)) return;
  if (itemHasTask(item)) return;
  const line = cx.lineOf(node.from);
  const end = cx.blanksEnd(node.to, line.to);
  if (item.parent?.name === "OrderedList") {
    out.add(node.from, node.to, markClass("cm-md-ol-mark"));
    out.hide(node.to, end);
  } else {
    out.hide(node.from, end);
  }
}

export const listRules: NodeRules = {
  BulletList: list,
  OrderedList: list,
  ListItem: listItem,
  ListMark: listMark,
  Task(cx, _out, node) {
    cx.facts.at(cx.lineNo(node.to)).taskParaEnd = true;
  },
  TaskMarker(cx, out, node) {
    const line = cx.lineOf(node.from);
    const checked = /[xX]/.test(cx.doc.sliceString(node.from, node.to));
    if (checked) out.addLine(line, "cm-md-done");
    out.add(line.from, cx.blanksEnd(node.to, line.to), checkbox(checked));
  },
};

/** List classes for items, lone bullets and lone "1." lines; then the leading blanks are hidden. */
export function listLines(cx: PassContext, out: PassOutput): void {
  const facts = cx.facts;
  const lone = (n: number, bullet: boolean) => {
    const own = facts.listLines.get(n)?.units ?? 0;
    const info: ListLineInfo = {
      units: Math.max(own, 1),
      taskIndent: 0,
      hang: !bullet,
      bullet,
      taskHang: false,
      task: false,
    };
    out.decos.push(listLineDeco(info, true).range(cx.doc.line(n).from));
  };
  for (const [n, f] of facts.recorded()) {
    if (f.loneBullet) lone(n, true);
    else if (f.loneOne) lone(n, false);
  }
  for (const [n, info] of facts.listLines) {
    const line = cx.doc.line(n);
    const prefix = QUOTE_PREFIX.exec(line.text);
    const off = prefix ? prefix[0].length : 0;
    const rest = line.text.slice(off);
    if (/^[ \t]*$/.test(rest)) continue;
    const first = facts.listFirstLines.has(n);
    out.decos.push(listLineDeco(info, first).range(line.from));
    if (!info.task && !facts.of(n).inCode) {
      const lead = /^[ \t]*/.exec(rest)![0].length;
      if (lead > 0) out.hide(line.from + off, line.from + off + lead);
    }
  }
}
