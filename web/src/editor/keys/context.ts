// Line classification shared by the editor keys.

import { syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";

export const TASK_LINE = /^(\s*)([-*+])\s+\[([ xX])\]\s+/;
export const BULLET_LINE = /^(\s*)([-*+])\s+/;
export const ORDERED_LINE = /^(\s*)(\d+)[.)]\s+/;
export const LONE_MARKERS = [/^(\s*)([-*+])\s*$/, /^(\s*)([-*+])\s+\[([ xX])\]\s*$/, /^(\s*)(\d+)[.)]\s*$/];
export const QUOTE_PREFIX = /^[ \t]{0,3}(?:>[ \t]*)+/;
export const QUOTE_ONLY = /^[ \t]{0,3}(?:>[ \t]*)+$/;

export type ListLineInfo =
  | { kind: "task"; indent: string; symbol: string }
  | { kind: "bullet"; indent: string; symbol: string }
  | { kind: "ordered"; indent: string; number: number }
  | { kind: "none"; indent: string };

export function listLineInfo(text: string): ListLineInfo {
  let m = TASK_LINE.exec(text);
  if (m) return { kind: "task", indent: m[1], symbol: m[2] };
  m = BULLET_LINE.exec(text);
  if (m) return { kind: "bullet", indent: m[1], symbol: m[2] };
  m = ORDERED_LINE.exec(text);
  if (m) return { kind: "ordered", indent: m[1], number: parseInt(m[2], 10) };
  return { kind: "none", indent: /^\s*/.exec(text)![0] };
}

export function isLoneMarker(text: string): boolean {
  return LONE_MARKERS.some((r) => r.test(text));
}

export function quoteDepth(text: string): number {
  const m = QUOTE_PREFIX.exec(text);
  return m ? (m[0].match(/>/g) ?? []).length : 0;
}

export function isBlankText(text: string): boolean {
  return /^[ \t]*$/.test(text);
}

const STRUCTURAL = [
  /^ {0,3}[-*+](?:[ \t]|$)/,
  /^ {0,3}\d{1,9}[.)](?:[ \t]|$)/,
  /^ {0,3}#{1,6}(?:[ \t]|$)/,
  /^ {0,3}>/,
  /^ {0,3}(?:`{3,}|~{3,})/,
  /^ {0,3}\$\$[ \t]*$/,
  /^ {0,3}\|/,
  /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/,
  /^ {0,3}(?:=+|-+)[ \t]*$/,
  /^ {0,3}<[a-zA-Z/!?]/,
  /^ {0,3}\[[^\]]+\]:/,
];

/** A line that starts a block by itself. */
export function isStructural(text: string): boolean {
  return STRUCTURAL.some((r) => r.test(text));
}

const HEADING = /^ {0,3}#{1,6}(?:[ \t]|$)/;
const BREAK = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const FENCE = /^ {0,3}(?:`{3,}|~{3,})/;
const TABLE_ROW = /^ {0,3}\|/;
const SETEXT = /^ {0,3}(?:=+|-+)[ \t]*$/;

function isPlain(text: string): boolean {
  return !(
    HEADING.test(text) ||
    BREAK.test(text) ||
    FENCE.test(text) ||
    TASK_LINE.test(text) ||
    /^\s*[-*+]\s/.test(text) ||
    /^\s*\d+[.)]\s/.test(text) ||
    /^ {0,3}>/.test(text) ||
    TABLE_ROW.test(text)
  );
}

/** Whether line b would continue the paragraph of line a. */
export function lazilyContinues(a: string, b: string): boolean {
  if (isBlankText(a) || isBlankText(b)) return false;
  if (HEADING.test(a) || BREAK.test(a) || FENCE.test(a)) return false;
  return isPlain(b) || TABLE_ROW.test(b) || SETEXT.test(b);
}

export interface LineContext {
  inCode: boolean;
  inFencedCode: SyntaxNode | null;
  inIndentedCode: SyntaxNode | null;
  inTable: boolean;
  inListItem: boolean;
  inQuote: boolean;
  inHtml: boolean;
}

/** What the line holding `pos` sits in, judged at the line's first non-blank character and at `pos`. */
export function lineContext(state: EditorState, pos: number): LineContext {
  const line = state.doc.lineAt(pos);
  const lead = line.from + (/^\s*/.exec(line.text)![0].length);
  const ctx: LineContext = {
    inCode: false,
    inFencedCode: null,
    inIndentedCode: null,
    inTable: false,
    inListItem: false,
    inQuote: false,
    inHtml: false,
  };
  const tree = syntaxTree(state);
  for (const p of [lead, Math.min(lead + 1, line.to), pos]) {
    for (let n: SyntaxNode | null = tree.resolveInner(p, 1); n; n = n.parent) {
      switch (n.name) {
        case "FencedCode":
          ctx.inCode = true;
          ctx.inFencedCode = n;
          break;
        case "CodeBlock":
          ctx.inCode = true;
          ctx.inIndentedCode = n;
          break;
        case "Table":
          ctx.inTable = true;
          break;
        case "ListItem":
          ctx.inListItem = true;
          break;
        case "Blockquote":
          ctx.inQuote = true;
          break;
        case "HTMLBlock":
          ctx.inHtml = true;
          break;
      }
    }
  }
  return ctx;
}

/** Container ancestors of a fenced block (list item or quote). */
export function insideListOrQuote(node: SyntaxNode): boolean {
  for (let p = node.parent; p; p = p.parent) if (p.name === "ListItem" || p.name === "Blockquote") return true;
  return false;
}
