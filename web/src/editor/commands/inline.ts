// Inline formatting: wrap toggles, colour-span highlight, the toolbar's bold, and clearing inline marks.

import { editFor, selectedText, slice, type Change, type CommandInput, type TextEdit } from "./edit";

/** Bold, italic, strike, underline, code: unwrap a selection that carries the marks, or marks around it, else wrap. */
export function wrapToggle(input: CommandInput, open: string, close: string): TextEdit {
  const { from, to } = input;
  const sel = selectedText(input);
  if (sel.length >= open.length + close.length && sel.startsWith(open) && sel.endsWith(close)) {
    const inner = sel.slice(open.length, sel.length - close.length);
    return editFor(input, [{ from, to, insert: inner }], () => ({ anchor: from, head: from + inner.length }));
  }
  if (slice(input, from - open.length, from) === open && slice(input, to, to + close.length) === close) {
    return editFor(
      input,
      [
        { from: from - open.length, to: from },
        { from: to, to: to + close.length },
      ],
      () => ({ anchor: from - open.length, head: to - open.length }),
    );
  }
  return editFor(
    input,
    [
      { from, insert: open },
      { from: to, insert: close },
    ],
    () => ({ anchor: from + open.length, head: to + open.length }),
  );
}

// ---------------------------------------------------------------------------------------------
// Colour spans

export const HIGHLIGHT_COLORS: ReadonlyArray<{ name: string; value: string }> = [
  { name: "黄", value: "rgba(250, 204, 21, 0.4)" },
  { name: "绿", value: "rgba(34, 197, 94, 0.35)" },
  { name: "蓝", value: "rgba(59, 130, 246, 0.35)" },
  { name: "粉", value: "rgba(236, 72, 153, 0.35)" },
  { name: "橙", value: "rgba(249, 115, 22, 0.35)" },
  { name: "紫", value: "rgba(168, 85, 247, 0.35)" },
];
export const DEFAULT_HIGHLIGHT = "var(--memo-highlight-tint)";
export const LAST_HIGHLIGHT_KEY = "memos-last-highlight-color";

/** The last chosen highlight colour; a stored value that is not one of ours is ignored. */
export function lastHighlightColor(): string {
  try {
    const v = globalThis.localStorage?.getItem(LAST_HIGHLIGHT_KEY);
    if (v && HIGHLIGHT_COLORS.some((c) => c.value === v)) return v;
  } catch {
    // storage unavailable: the default tint
  }
  return DEFAULT_HIGHLIGHT;
}

export function rememberHighlightColor(value: string): void {
  if (!HIGHLIGHT_COLORS.some((c) => c.value === value)) return;
  try {
    globalThis.localStorage?.setItem(LAST_HIGHLIGHT_KEY, value);
  } catch {
    // a full or blocked storage only loses the preference
  }
}

export interface ColorSpan {
  property: "color" | "background-color";
  openFrom: number;
  openTo: number;
  closeFrom: number;
  closeTo: number;
}

const SPAN_TAG = /<span\b([^>]*)>|<\/span\s*>/gi;

function spanProperty(attrs: string): ColorSpan["property"] | null {
  const m = /\bstyle\s*=\s*"([^"]*)"/i.exec(attrs) ?? /\bstyle\s*=\s*'([^']*)'/i.exec(attrs);
  if (!m) return null;
  const props = m[1]
    .split(";")
    .map((d) => d.split(":")[0].trim().toLowerCase())
    .filter(Boolean);
  if (props.includes("background-color")) return "background-color";
  if (props.includes("color")) return "color";
  return null;
}

/** Colour spans of a text, paired as a stack (other spans take part in the pairing but are not returned). */
export function colorSpans(text: string, offset = 0): ColorSpan[] {
  const out: ColorSpan[] = [];
  const stack: Array<{ property: ColorSpan["property"] | null; from: number; to: number }> = [];
  SPAN_TAG.lastIndex = 0;
  for (let m = SPAN_TAG.exec(text); m; m = SPAN_TAG.exec(text)) {
    const from = offset + m.index;
    const to = from + m[0].length;
    if (m[1] !== undefined) stack.push({ property: spanProperty(m[1]), from, to });
    else {
      const open = stack.pop();
      if (open?.property) out.push({ property: open.property, openFrom: open.from, openTo: open.to, closeFrom: from, closeTo: to });
    }
  }
  return out;
}

/** The span of `property` exactly around the selection, else the innermost one enclosing it. */
function spanAt(input: CommandInput, property: ColorSpan["property"]): { span: ColorSpan; exact: boolean } | null {
  const { from, to } = input;
  const spans = colorSpans(input.doc.toString()).filter((s) => s.property === property);
  const exact = spans.find((s) => s.openFrom === from && s.closeTo === to);
  if (exact) return { span: exact, exact: true };
  let inner: ColorSpan | undefined;
  for (const s of spans) {
    if (s.openTo <= from && to <= s.closeFrom && (!inner || s.openTo >= inner.openTo)) inner = s;
  }
  return inner ? { span: inner, exact: false } : null;
}

/** The selection wrapped in a new colour span, still selected. */
function wrapInSpan(input: CommandInput, property: ColorSpan["property"], color: string): TextEdit {
  const { from, to } = input;
  const open = `<span style="${property}: ${color}">`;
  return editFor(
    input,
    [
      { from, insert: open },
      { from: to, insert: "</span>" },
    ],
    () => ({ anchor: from + open.length, head: to + open.length }),
  );
}

/** Highlight: unwrap a selected background span, or the one around the selection, else wrap in a new one. */
export function highlightToggle(input: CommandInput, color = lastHighlightColor()): TextEdit {
  const at = spanAt(input, "background-color");
  if (!at) return wrapInSpan(input, "background-color", color);
  const { span } = at;
  const unwrap = [
    { from: span.openFrom, to: span.openTo },
    { from: span.closeFrom, to: span.closeTo },
  ];
  if (!at.exact) return editFor(input, unwrap);
  return editFor(input, unwrap, () => ({ anchor: input.from, head: input.from + (span.closeFrom - span.openTo) }));
}

/** Text colours of the colour picker (the highlight row is HIGHLIGHT_COLORS). */
export const TEXT_COLORS: ReadonlyArray<{ name: string; value: string }> = [
  { name: "red", value: "#dc2626" },
  { name: "orange", value: "#ea580c" },
  { name: "green", value: "#16a34a" },
  { name: "blue", value: "#2563eb" },
  { name: "purple", value: "#9333ea" },
  { name: "grey", value: "#6b7280" },
];

/**
 * The picker's choice for the selection: a colour span of that property exactly around the selection, or the
 * innermost one enclosing it, takes the new colour (null removes the span); otherwise the selection is wrapped.
 * Null with no span, or an empty selection, asks for no edit.
 */
export function setColorSpan(input: CommandInput, property: ColorSpan["property"], color: string | null): TextEdit | null {
  const at = spanAt(input, property);
  if (at) {
    const { span } = at;
    const inner = span.closeFrom - span.openTo;
    const open = color === null ? "" : `<span style="${property}: ${color}">`;
    const changes = [
      { from: span.openFrom, to: span.openTo, insert: open },
      { from: span.closeFrom, to: span.closeTo, insert: color === null ? "" : "</span>" },
    ];
    // A recoloured selected span stays selected whole, so another choice finds it again.
    const close = color === null ? 0 : "</span>".length;
    if (at.exact) return editFor(input, changes, () => ({ anchor: span.openFrom, head: span.openFrom + open.length + inner + close }));
    return editFor(input, changes);
  }
  if (color === null || input.from === input.to) return null;
  return wrapInSpan(input, property, color);
}

// ---------------------------------------------------------------------------------------------
// Toolbar bold

/** Whether the caret line has an odd number of "**" before the caret and another after it. */
export function boldAtCaret(lineText: string, caretInLine: number): boolean {
  const before = lineText.slice(0, caretInLine).split("**").length - 1;
  return before % 2 === 1 && lineText.indexOf("**", caretInLine) >= 0;
}

/** The toolbar's bold: removes the nearest "**" pair around the selection when bold is on, else wraps. */
export function toolbarBold(input: CommandInput): TextEdit {
  const line = input.doc.lineAt(input.from);
  const fromIn = input.from - line.from;
  if (input.to <= line.to && boldAtCaret(line.text, fromIn)) {
    const open = line.text.lastIndexOf("**", fromIn - 2);
    const close = line.text.indexOf("**", input.to - line.from);
    if (open >= 0 && close >= 0) {
      return editFor(input, [
        { from: line.from + open, to: line.from + open + 2 },
        { from: line.from + close, to: line.from + close + 2 },
      ]);
    }
  }
  return wrapToggle(input, "**", "**");
}

// ---------------------------------------------------------------------------------------------
// Clearing inline marks

const PAIRS: Array<{ re: RegExp; open: number; close: number }> = [
  { re: /\*\*(?=[^*\s])[^\n]*?[^*\s]\*\*|\*\*[^*\s]\*\*/g, open: 2, close: 2 },
  { re: /~~(?=[^~\s])[^\n]*?[^~\s]~~|~~[^~\s]~~/g, open: 2, close: 2 },
  { re: /<u>[^\n]*?<\/u>/gi, open: 3, close: 4 },
  { re: /\*(?=[^*\s])[^*\n]*?[^*\s]\*|\*[^*\s]\*/g, open: 1, close: 1 },
];

/** Deletion ranges (line-relative) that strip code marks and "**", "~~", "<u>", "*" pairs from one line. */
export function inlineMarkDeletions(line: string): Array<[number, number]> {
  const deletions: Array<[number, number]> = [];
  const isCode = new Array<boolean>(line.length).fill(false);
  // Code spans first: their marks go, their text stays as it is.
  const tick = /`+/g;
  for (let m = tick.exec(line); m; m = tick.exec(line)) {
    const run = m[0];
    const closeRe = new RegExp(`(?<!\`)${run}(?!\`)`, "g");
    closeRe.lastIndex = m.index + run.length;
    const close = closeRe.exec(line);
    if (!close) continue;
    deletions.push([m.index, m.index + run.length], [close.index, close.index + run.length]);
    for (let i = m.index; i < close.index + run.length; i++) isCode[i] = true;
    tick.lastIndex = close.index + run.length;
  }
  // Characters still live (not code, not already deleted), as a string with an index map.
  const removed = new Array<boolean>(line.length).fill(false);
  for (const { re, open, close } of PAIRS) {
    const idx: number[] = [];
    let s = "";
    for (let i = 0; i < line.length; i++) {
      if (removed[i]) continue;
      idx.push(i);
      s += isCode[i] ? "\u0000" : line[i];
    }
    re.lastIndex = 0;
    for (let m = re.exec(s); m; m = re.exec(s)) {
      for (let k = 0; k < open; k++) removed[idx[m.index + k]] = true;
      for (let k = 0; k < close; k++) removed[idx[m.index + m[0].length - close + k]] = true;
    }
  }
  for (let i = 0; i < line.length; ) {
    if (!removed[i]) {
      i++;
      continue;
    }
    let j = i;
    while (j < line.length && removed[j]) j++;
    deletions.push([i, j]);
    i = j;
  }
  return deletions.sort((a, b) => a[0] - b[0]);
}

/** Changes that clear inline marks on lines `first`..`last` (1-based). */
export function clearInlineChanges(input: CommandInput, first: number, last: number): Change[] {
  const changes: Change[] = [];
  for (let n = first; n <= last; n++) {
    const line = input.doc.line(n);
    for (const [a, b] of inlineMarkDeletions(line.text)) changes.push({ from: line.from + a, to: line.from + b });
  }
  return changes;
}
