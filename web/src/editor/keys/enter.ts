// Enter and Shift-Enter: Enter starts a new paragraph (a blank line), continues lists and quotes and leaves them
// on an empty item; Shift-Enter is a soft line break.

import { EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";
import { syntaxTree } from "@codemirror/language";
import type { Command, EditorView } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import { codeSpanRanges, parseMemoLinks, parseTitleLinks } from "../textModel";
import {
  insideListOrQuote,
  isBlankText,
  isLoneMarker,
  isStructural,
  lazilyContinues,
  lineContext,
  listLineInfo,
  QUOTE_ONLY,
  QUOTE_PREFIX,
  quoteDepth,
} from "./context";
import { composing, justComposed, type ImeOptions } from "./ime";

/** The link whose Enter was already swallowed for an input-method confirmation, per editor. */
const consumedLink = new WeakMap<EditorView, string>();

function scrollSoon(view: EditorView): void {
  setTimeout(() => {
    if (view.dom.isConnected) view.dispatch({ scrollIntoView: true });
  }, 0);
}

function linkEndAt(state: EditorState, pos: number): { from: number; to: number } | null {
  const line = state.doc.lineAt(pos);
  if (!line.text.includes("]]")) return null;
  const code = codeSpanRanges(line.text);
  const rel = pos - line.from;
  const links: { index: number; length: number }[] = [];
  for (const l of parseMemoLinks(line.text)) {
    if (l.index > 0 && line.text[l.index - 1] === "!") continue;
    links.push({ index: l.index, length: l.raw.length });
  }
  for (const l of parseTitleLinks(line.text)) links.push({ index: l.index, length: l.raw.length });
  for (const l of links) {
    const end = l.index + l.length;
    if (code.some(([a, b]) => l.index < b && end > a)) continue;
    if (rel >= end - 2 && rel <= end) return { from: line.from + l.index, to: line.from + end };
  }
  return null;
}

function fencedCodeInfo(state: EditorState, node: SyntaxNode): { closed: boolean; openLine: number; closeLine: number } {
  let marks = 0;
  for (let c = node.firstChild; c; c = c.nextSibling) if (c.name === "CodeMark") marks++;
  const doc = state.doc;
  return { closed: marks >= 2, openLine: doc.lineAt(node.from).number, closeLine: doc.lineAt(node.to).number };
}

function insert(view: EditorView, from: number, to: number, text: string, caret: number, event = "input"): true {
  view.dispatch({
    changes: { from, to, insert: text },
    selection: EditorSelection.cursor(caret),
    userEvent: event,
  });
  scrollSoon(view);
  return true;
}

export function enterCommand(opts: ImeOptions = {}): Command {
  return (view) => {
    const state = view.state;
    const sel = state.selection;
    const single = sel.ranges.length === 1 && sel.main.empty;
    const pos = sel.main.head;
    const ime = composing(view, opts) || justComposed(view);

    // 1. Enter at a wiki link's end.
    let linkApplied = false;
    if (single) {
      const link = linkEndAt(state, pos);
      if (link) {
        linkApplied = true;
        const key = `${link.from}:${state.doc.sliceString(link.from, link.to)}`;
        if (ime) {
          // An input method's confirming Enter is swallowed once per link; the next one proceeds.
          if (consumedLink.get(view) !== key) {
            consumedLink.set(view, key);
            return true;
          }
        } else if (pos < link.to) {
          view.dispatch({ selection: EditorSelection.cursor(link.to), scrollIntoView: true, userEvent: "select" });
          return true;
        }
        consumedLink.delete(view);
      }
    }
    // 2. Otherwise an input method owns the key.
    if (ime && !linkApplied) return true;
    if (!single) return false;
    if (state.readOnly) return false;

    const doc = state.doc;
    const line = doc.lineAt(pos);
    const ctx = lineContext(state, pos);

    // 3. Inside a fenced or indented code block (not in a list item or quote).
    const code = ctx.inFencedCode ?? ctx.inIndentedCode;
    if (code && !insideListOrQuote(code)) {
      if (ctx.inFencedCode) {
        const info = fencedCodeInfo(state, ctx.inFencedCode);
        const inside = line.number > info.openLine && (!info.closed || line.number < info.closeLine);
        if (inside) {
          if (info.closed && line.number === info.closeLine - 1 && isBlankText(line.text) && pos === line.to) {
            const closeLine = doc.line(info.closeLine);
            const removeFrom = line.from - 1;
            const removeTo = line.to;
            if (info.closeLine < doc.lines) {
              const after = doc.line(info.closeLine + 1).from - (removeTo - removeFrom);
              view.dispatch({
                changes: { from: removeFrom, to: removeTo },
                selection: EditorSelection.cursor(after),
                userEvent: "input",
              });
            } else {
              const end = closeLine.to - (removeTo - removeFrom);
              view.dispatch({
                changes: [
                  { from: removeFrom, to: removeTo },
                  { from: closeLine.to, insert: "\n" },
                ],
                selection: EditorSelection.cursor(end + 1),
                userEvent: "input",
              });
            }
            scrollSoon(view);
            return true;
          }
          return insert(view, pos, pos, "\n", pos + 1);
        }
      } else {
        return insert(view, pos, pos, "\n", pos + 1);
      }
    }

    // 4. An opening fence being typed gets its closing fence.
    if (ctx.inFencedCode && pos === line.to && !insideListOrQuote(ctx.inFencedCode)) {
      const m = /^( {0,3})(`{3,}|~{3,})/.exec(line.text);
      const info = fencedCodeInfo(state, ctx.inFencedCode);
      if (m && !info.closed && info.openLine === line.number) {
        const text = `\n\n${m[1]}${m[2]}`;
        return insert(view, pos, pos, text, pos + 1);
      }
    }

    const info = listLineInfo(line.text);
    // 5. Lines that are not list lines: quotes and paragraphs.
    if (info.kind === "none") {
      if (QUOTE_ONLY.test(line.text) && pos === line.to) {
        const lastGt = line.text.lastIndexOf(">");
        const before = line.text.slice(0, lastGt);
        if (/^[ \t]*$/.test(before)) {
          const text = line.number < doc.lines ? "\n\n" : "\n";
          return insert(view, pos, pos, text, pos + text.length);
        }
        const cut = line.from + lastGt;
        view.dispatch({ changes: { from: cut, to: line.to }, selection: EditorSelection.cursor(cut), userEvent: "input" });
        scrollSoon(view);
        return true;
      }
      const prefix = QUOTE_PREFIX.exec(line.text);
      if (
        prefix &&
        pos === line.to &&
        pos >= line.from + prefix[0].length &&
        !isBlankText(line.text.slice(prefix[0].length)) &&
        !ctx.inCode &&
        !ctx.inTable &&
        !ctx.inListItem
      ) {
        return quoteEnter(view, pos, prefix[0]);
      }
      if (!ctx.inCode && !ctx.inTable && !ctx.inListItem && !prefix) {
        const prev = line.number > 1 ? doc.line(line.number - 1).text : "";
        const next = line.number < doc.lines ? doc.line(line.number + 1) : null;
        if (pos === line.from && line.number > 1 && lazilyContinues(prev, line.text)) {
          return insert(view, pos, pos, "\n", pos + 1);
        }
        if (pos === line.to && next && lazilyContinues(line.text, next.text)) {
          view.dispatch({
            changes: { from: pos, insert: "\n" },
            selection: EditorSelection.cursor(next.from + 1),
            userEvent: "input",
          });
          scrollSoon(view);
          return true;
        }
        return insert(view, pos, pos, "\n\n", pos + 2);
      }
    }

    // 6. A line holding only a list marker ends the list.
    if (isLoneMarker(line.text)) {
      const prev = line.number > 1 ? doc.line(line.number - 1) : null;
      if (prev && !isBlankText(prev.text) && prevItemHasText(state, prev.from)) {
        view.dispatch({
          changes: { from: line.from, to: line.to, insert: "\n" },
          selection: EditorSelection.cursor(line.from + 1),
          userEvent: "input",
        });
      } else {
        view.dispatch({ changes: { from: line.from, to: line.to }, selection: EditorSelection.cursor(line.from), userEvent: "input" });
      }
      scrollSoon(view);
      return true;
    }

    // 7. Nothing before the caret: the default applies.
    if (line.text.slice(0, pos - line.from).trim() === "") return false;

    // 8. Continue the list.
    let marker: string;
    if (info.kind === "task") marker = `${info.indent}${info.symbol} [ ] `;
    else if (info.kind === "bullet") marker = `${info.indent}${info.symbol} `;
    else if (info.kind === "ordered") marker = `${info.indent}${info.number + 1}. `;
    else return false;
    return insert(view, pos, pos, "\n" + marker, pos + 1 + marker.length);
  };
}

/** Whether the line at `pos` belongs to a list item with a paragraph, or to a task with text. */
function prevItemHasText(state: EditorState, pos: number): boolean {
  const tree = syntaxTree(state);
  for (let n: SyntaxNode | null = tree.resolveInner(pos, 1); n; n = n.parent) {
    if (n.name !== "ListItem") continue;
    for (let c = n.firstChild; c; c = c.nextSibling) {
      if (c.name === "Paragraph") return true;
      if (c.name === "Task") {
        const text = state.doc.sliceString(c.from, c.to).replace(/^\[[ xX]\]/, "");
        if (text.trim() !== "") return true;
      }
    }
    return false;
  }
  return false;
}

function quoteEnter(view: EditorView, pos: number, rawPrefix: string): boolean {
  const state = view.state;
  const doc = state.doc;
  const line = doc.lineAt(pos);
  const P = rawPrefix.replace(/[ \t]+$/, "");
  const D = quoteDepth(rawPrefix);
  const next = line.number < doc.lines ? doc.line(line.number + 1) : null;
  const nextDepth = next ? quoteDepth(next.text) : 0;
  const nextPrefix = next ? (QUOTE_PREFIX.exec(next.text)?.[0] ?? "") : "";
  const nextRest = next ? next.text.slice(nextPrefix.length) : "";
  const apply = (text: string, caret: number): boolean => {
    view.dispatch({ changes: { from: pos, insert: text }, selection: EditorSelection.cursor(caret), userEvent: "input" });
    scrollSoon(view);
    return true;
  };
  if (!next || nextDepth < D) {
    if (next && !isBlankText(next.text) && !isStructural(next.text)) {
      const text = `\n${P}\n${P} `;
      return apply(text, pos + text.length);
    }
    const text = `\n${P} `;
    return apply(text, pos + text.length);
  }
  if (nextDepth > D || (!isBlankText(nextRest) && isStructural(nextRest))) {
    const text = `\n${P} \n${P} `;
    return apply(text, pos + text.length);
  }
  const text = `\n${P} `;
  if (!isBlankText(nextRest)) {
    // Same depth, plain text: the two become separate paragraphs; the caret goes to the next line's text.
    return apply(text, next.from + text.length + nextPrefix.length);
  }
  // The next line is an empty quote line of the same depth. When quoted text follows before the next blank
  // line, the caret goes past that empty line to it.
  let caret = pos + text.length;
  for (let n = next.number + 1; n <= doc.lines; n++) {
    const t = doc.line(n).text;
    if (isBlankText(t)) break;
    if (/^\s*>/.test(t) && (!QUOTE_ONLY.test(t) || quoteDepth(t) > D)) {
      const after = doc.line(next.number + 1);
      caret = after.from + text.length + (QUOTE_PREFIX.exec(after.text)?.[0].length ?? 0);
      break;
    }
  }
  return apply(text, caret);
}

export function shiftEnterCommand(opts: ImeOptions = {}): Command {
  return (view) => {
    if (composing(view, opts) || justComposed(view)) return false;
    const state = view.state;
    const sel = state.selection;
    if (sel.ranges.length !== 1 || !sel.main.empty || state.readOnly) return false;
    const pos = sel.main.head;
    if (lineContext(state, pos).inIndentedCode) return false;
    view.dispatch({
      changes: { from: pos, insert: "\n" },
      selection: EditorSelection.cursor(pos + 1),
      scrollIntoView: true,
      userEvent: "input",
    } satisfies TransactionSpec);
    return true;
  };
}
