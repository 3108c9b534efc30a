// The one Markdown parse of memo text: CommonMark with the GitHub Flavored Markdown extensions, as an
// mdast tree with positions. The renderer and the task engine both read memo text through it, so a box
// that renders as a checkbox is exactly a task that the todo page sees.

import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";
import { math } from "micromark-extension-math";
import { mathFromMarkdown } from "mdast-util-math";
import type { ListItem, Nodes, Parent, Root } from "mdast";
import type { Extension as MdastExtension } from "mdast-util-from-markdown";
import type { Extension as MicromarkExtension } from "micromark-util-types";
import { BLOCKWISE_MIN_LENGTH, PIECE_LENGTH, parseBlockwise, type Grammar } from "./blocks";
import { hideInertMarks } from "./inertMarks";
import { joinPlainLines } from "./plainLines";
import { cutPlainNotes } from "./plainNotes";
import { guardTables, parseGuarded } from "./tableGuard";

export type { ListItem, Nodes, Parent, Root };

const extensions = [guardTables(gfm())];
const mdastExtensions = [gfmFromMarkdown()];

/**
 * Containers (block quotes and list items) opened on one line beyond this depth are read as text. The
 * parser's cost grows with the square of that depth (a line of 4,000 ">" or "1. 1. 1. …" takes most of a
 * second) and very deep nesting overflows the stack; no memo needs more than a few levels.
 */
export const MAX_CONTAINER_DEPTH = 64;

const BULLET = new Set(["-", "*", "+"]);
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const THEMATIC_BREAK = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const isSpaceOrTab = (c: string | undefined) => c === " " || c === "\t";

/** Where the container marker at i ends (the character to escape, or -1 when none starts there). */
function containerMarker(line: string, i: number): { escapeAt: number; next: number } | null {
  const c = line[i];
  if (c === ">") return { escapeAt: i, next: i + 1 };
  if (c !== undefined && BULLET.has(c) && (isSpaceOrTab(line[i + 1]) || i + 1 === line.length)) return { escapeAt: i, next: i + 1 };
  let j = i;
  while (j < line.length && j - i < 9 && line[j] >= "0" && line[j] <= "9") j++;
  if (j > i && (line[j] === "." || line[j] === ")") && (isSpaceOrTab(line[j + 1]) || j + 1 === line.length)) return { escapeAt: j, next: j + 1 };
  return null;
}

/**
 * The text with a backslash before the marker that would open container MAX_CONTAINER_DEPTH + 1 on any
 * line. Line numbers stay; columns after such a marker move by one. Other text is returned as is.
 */
export function limitContainerDepth(text: string): string {
  const minLength = MAX_CONTAINER_DEPTH * 2;
  if (text.length < minLength) return text;
  // Only a line of at least two characters per level can be that deep: look for one before splitting.
  let longLine = false;
  for (let start = 0; start < text.length && !longLine; ) {
    let end = text.indexOf("\n", start);
    if (end === -1) end = text.length;
    longLine = end - start >= minLength;
    start = end + 1;
  }
  if (!longLine) return text;
  const lines = text.split("\n");
  let changed = false;
  let fence = "";
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n];
    const f = FENCE.exec(line);
    if (fence) {
      if (f && f[1][0] === fence[0] && f[1].length >= fence.length && line.slice(f[0].length).trim() === "") fence = "";
      continue;
    }
    if (f) {
      fence = f[1];
      continue;
    }
    if (line.length < minLength || THEMATIC_BREAK.test(line)) continue;
    let i = 0;
    while (i < 3 && line[i] === " ") i++;
    let depth = 0;
    for (;;) {
      const marker = containerMarker(line, i);
      if (!marker) break;
      if (++depth > MAX_CONTAINER_DEPTH) {
        lines[n] = line.slice(0, marker.escapeAt) + "\\" + line.slice(marker.escapeAt);
        changed = true;
        break;
      }
      i = marker.next;
      while (isSpaceOrTab(line[i])) i++;
    }
  }
  return changed ? lines.join("\n") : text;
}

function fallbackTree(text: string): Root {
  const lines = text.split("\n");
  const end = { line: lines.length, column: lines[lines.length - 1].length + 1, offset: text.length };
  const start = { line: 1, column: 1, offset: 0 };
  return {
    type: "root",
    children: text ? [{ type: "paragraph", children: [{ type: "text", value: text, position: { start, end } }], position: { start, end } }] : [],
    position: { start, end },
  };
}

/** Syntax that one reader adds on top of the shared grammar (the renderer adds math and drops setext headings). */
export interface ParseAdditions {
  extensions?: MicromarkExtension[];
  mdastExtensions?: MdastExtension[];
}

/**
 * The grammar memos are rendered with: GFM plus math, without setext headings. The task engine parses
 * with it too, so that a "- [ ]" line inside a "$$" block or above a "---" line is a task for both or
 * for neither.
 */
export const MEMO_SYNTAX: ParseAdditions = {
  extensions: [math({ singleDollarTextMath: true }), { disable: { null: ["setextUnderline"] } }],
  mdastExtensions: [mathFromMarkdown()],
};

const BOX_AT = /\[([ \txX])\](?=[ \t\r\n])/y;

/**
 * GFM opens a task list item with a box followed by a space, a tab or a line break; the parser also
 * wants text after it, so «- [ ]» ending its line (or the memo, after a space) stays plain text there.
 * Such items are marked here, the box taken out of their first paragraph as the parser does for the
 * others, so that the renderer shows a checkbox exactly where the task engine sees a task.
 */
function markBareBoxes(tree: Root, source: string): void {
  if (!source.includes("[")) return;
  let lineStarts: number[] | null = null;
  const offsetOf = (line: number, column: number) => {
    if (!lineStarts) {
      lineStarts = [0];
      for (let i = source.indexOf("\n"); i !== -1; i = source.indexOf("\n", i + 1)) lineStarts.push(i + 1);
    }
    return (lineStarts[line - 1] ?? source.length) + column - 1;
  };
  walkListItems(tree, (item) => {
    if (typeof item.checked === "boolean") return false;
    const first = item.children[0];
    const start = first?.position?.start;
    if (first?.type !== "paragraph" || !start || start.line !== item.position?.start.line) return false;
    BOX_AT.lastIndex = offsetOf(start.line, start.column);
    const m = BOX_AT.exec(source);
    if (!m) return false;
    item.checked = m[1] === "x" || m[1] === "X";
    const text = first.children[0];
    if (text?.type === "text" && text.value.startsWith(m[0])) {
      text.value = text.value.slice(m[0].length).replace(/^[ \t]+/, "");
      if (text.value === "") first.children.shift();
      if (first.children.length === 0) item.children.shift();
    }
    return false;
  });
}

/** The block-wise parse of `text`, a long memo text or one with its plain footnotes cut out of `source`. */
function parseLong(text: string, source: string, grammar: Grammar, notesDefined: readonly string[] = []): Root {
  const joined = joinPlainLines(text);
  const joinedText = joined?.text ?? text;
  const hidden = hideInertMarks(joinedText, { links: source.includes("]:"), notes: source.includes("[^") && source.includes("]:") });
  const tree = parseBlockwise(hidden?.text ?? joinedText, grammar, PIECE_LENGTH, notesDefined);
  hidden?.restore(tree);
  joined?.restore(tree);
  return tree;
}

/**
 * Parses memo Markdown. Each call returns a fresh tree that the caller may transform. It never throws:
 * should the parser fail, the text comes back as one plain paragraph.
 */
export function parseMarkdown(text: string, additions?: ParseAdditions): Root {
  const source = typeof text === "string" ? text : "";
  try {
    const parsed = limitContainerDepth(source);
    const grammar = additions
      ? {
          extensions: [...extensions, ...(additions.extensions ?? [])],
          mdastExtensions: [...mdastExtensions, ...(additions.mdastExtensions ?? [])],
        }
      : { extensions, mdastExtensions };
    // Long texts parse block-wise, with long runs of plain lines read as one line, without the marks
    // that cannot be syntax and with footnotes of plain text built apart; only for the grammars whose
    // blocks are known to be cut safely.
    const long = parsed.length >= BLOCKWISE_MIN_LENGTH && (!additions || additions === MEMO_SYNTAX);
    let tree: Root | null = null;
    if (long) {
      const notes = cutPlainNotes(parsed);
      for (const form of notes?.forms ?? []) {
        tree = parseLong(form.text, parsed, grammar, notes!.labels);
        if (form.restore(tree)) break;
        tree = null;
      }
      tree ??= parseLong(parsed, parsed, grammar);
    } else tree = parseGuarded(parsed, grammar);
    markBareBoxes(tree, parsed);
    return tree;
  } catch {
    return fallbackTree(source);
  }
}

// Block containers that can hold list items; phrasing and leaf blocks are never entered.
const CONTAINERS = new Set(["root", "list", "listItem", "blockquote", "footnoteDefinition"]);

/**
 * Calls `visit` for every list item in document order with whether an enclosing item was a match;
 * `visit` answers whether this item is one. Iterative, so deep nesting cannot overflow the stack.
 */
export function walkListItems(tree: Root, visit: (item: ListItem, enclosingMatch: boolean) => boolean): void {
  const stack: Array<{ node: Nodes; inside: boolean }> = [{ node: tree, inside: false }];
  while (stack.length > 0) {
    const { node, inside } = stack.pop()!;
    if (!CONTAINERS.has(node.type)) continue;
    let inner = inside;
    if (node.type === "listItem") inner = visit(node, inside) || inside;
    const children = (node as Parent).children;
    for (let i = children.length - 1; i >= 0; i--) stack.push({ node: children[i] as Nodes, inside: inner });
  }
}
