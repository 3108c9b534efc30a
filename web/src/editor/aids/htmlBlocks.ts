// HTML blocks of a rich editor drawn as their sanitised rendering. Memo HTML is outside input: it is parsed in
// an inert document and rebuilt element by element from the renderer's schema (its allowed tags and
// attributes, its id prefix, colour-only styles, safe addresses); nothing of it is ever assigned as markup.

import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { Tree } from "@lezer/common";
import { StateField, type EditorState, type Extension, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { escapeDeepTags } from "../../render/htmlDepth";
import { filterStyle, SANITIZE_SCHEMA } from "../../render/schema";
import { richFacet } from "../config";
import { coveredRangesFacet } from "../preview/plugin";
import { safeAddress } from "../preview/inlineHtml";

const DROPPED = new Set(["script", "style", "template", "noscript", "object", "embed", "form", "link", "meta", "base"]);
const ADDRESS = new Set(["href", "src", "action", "formaction", "srcset", "xlink:href", "background", "poster", "cite", "longdesc"]);
const ALIASES: Record<string, string> = { class: "className", for: "htmlFor", usemap: "useMap" };

type AttrSpec = string | [string, ...unknown[]];
const allowedTags = new Set((SANITIZE_SCHEMA.tagNames ?? []).map((t) => t.toLowerCase()));
const clobber = new Set((SANITIZE_SCHEMA.clobber ?? []).map((c) => c.toLowerCase()));
const clobberPrefix = SANITIZE_SCHEMA.clobberPrefix ?? "user-content-";

function specsFor(tag: string): AttrSpec[] {
  const attrs = (SANITIZE_SCHEMA.attributes ?? {}) as Record<string, AttrSpec[] | undefined>;
  return [...(attrs["*"] ?? []), ...(attrs[tag] ?? [])];
}

/** Whether the schema lets `name` (as written in HTML) on `tag`, with `value`. */
export function attributeAllowed(tag: string, name: string, value: string): boolean {
  const lower = name.toLowerCase();
  if (lower.startsWith("on")) return false;
  const names = [lower, ALIASES[lower]].filter(Boolean) as string[];
  for (const spec of specsFor(tag)) {
    const [key, ...values] = Array.isArray(spec) ? spec : [spec];
    const k = String(key);
    const hit = names.some((n) => (k.endsWith("*") ? n.startsWith(k.slice(0, -1).toLowerCase()) : n === k || n === k.toLowerCase()));
    if (!hit) continue;
    if (values.length && !values.some((v) => (v instanceof RegExp ? v.test(value) : String(v) === value))) continue;
    return ADDRESS.has(lower) ? safeAddress(value) : true;
  }
  return false;
}

/** The sanitised copy of an HTML fragment, as nodes of `doc` (the page's document). */
export function sanitizeHtmlBlock(html: string, doc: Document = document): DocumentFragment {
  // Past the reading view's depth limit tags show as text, so the parse never nests deep.
  const inert = new DOMParser().parseFromString(`<body>${escapeDeepTags(html)}</body>`, "text/html");
  const out = doc.createDocumentFragment();
  const copy = (from: Node, to: Node) => {
    for (let n = from.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 3) {
        to.appendChild(doc.createTextNode((n as Text).data));
        continue;
      }
      if (n.nodeType !== 1) continue;
      const el = n as Element;
      const tag = el.tagName.toLowerCase();
      if (DROPPED.has(tag)) continue;
      if (!allowedTags.has(tag)) {
        copy(el, to);
        continue;
      }
      const made = doc.createElement(tag);
      for (const attr of Array.from(el.attributes)) {
        const name = attr.name.toLowerCase();
        // Memo HTML cannot pose as the app's own elements: no classes or data attributes.
        if (name === "class" || name.startsWith("data-")) continue;
        let value = attr.value;
        if (name === "style") {
          value = filterStyle(value);
          if (!value) continue;
        } else if (!attributeAllowed(tag, name, value)) continue;
        if (clobber.has(name) || name === "id" || name === "name") value = clobberPrefix + value;
        made.setAttribute(name, value);
      }
      copy(el, made);
      to.appendChild(made);
    }
  };
  copy(inert.body, out);
  return out;
}

class HtmlBlockWidget extends WidgetType {
  constructor(readonly html: string) {
    super();
  }
  override eq(o: HtmlBlockWidget): boolean {
    return o.html === this.html;
  }
  toDOM(): HTMLElement {
    const el = document.createElement("div");
    el.className = "cm-md-html-block";
    el.contentEditable = "false";
    el.appendChild(sanitizeHtmlBlock(this.html));
    return el;
  }
  override ignoreEvent(e: Event): boolean {
    // clicks reach the editor so the block can be opened as source
    return e.type !== "mousedown";
  }
}

interface HtmlBlocks {
  blocks: readonly { from: number; to: number }[];
  /** How far the tree reached when the blocks were read. */
  parsedTo: number;
  deco: DecorationSet;
  /** The block shown as source (the caret is in it), or -1. */
  open: number;
}

type Block = { from: number; to: number };

/** The HTML blocks of the tree from `from` on, up to what it reached. */
function collectIn(state: EditorState, tree: Tree, from: number): Block[] {
  const out: Block[] = [];
  tree.iterate({
    from,
    enter: (n) => {
      if (n.name === "HTMLBlock") {
        const start = state.doc.lineAt(n.from).from;
        const end = state.doc.sliceString(n.to - 1, n.to) === "\n" ? n.to - 1 : n.to;
        out.push({ from: start, to: state.doc.lineAt(Math.max(start, end)).to });
        return false;
      }
      return n.name === "Document" || n.name === "Blockquote" || n.name === "ListItem" || n.name === "BulletList" || n.name === "OrderedList";
    },
  });
  return out;
}

/** Opening: the whole text's blocks (the parse is pushed to the end). */
function collect(state: EditorState): Block[] {
  if (!state.doc.toString().includes("<")) return [];
  return collectIn(state, ensureSyntaxTree(state, state.doc.length, 30_000) ?? syntaxTree(state), 0);
}

/**
 * After an edit or a parse step: the blocks from `from` on are read again from the tree as far as it reached;
 * blocks before `from` and those past the parse keep their (mapped) places. Typing does not wait for a parse
 * of the rest of a long memo.
 */
function recollect(state: EditorState, kept: readonly Block[], from: number): Block[] {
  const tree = syntaxTree(state);
  const reach = tree.length;
  const fresh = collectIn(state, tree, from);
  const start = fresh.length ? Math.min(from, fresh[0].from) : from;
  const last = fresh.length ? fresh[fresh.length - 1].to : start;
  return [
    ...kept.filter((b) => b.to < start),
    ...fresh,
    ...kept.filter((b) => b.from >= reach && b.from > last),
  ];
}

function openBlock(state: EditorState, blocks: readonly { from: number; to: number }[]): number {
  if (state.readOnly) return -1;
  const head = state.selection.main.head;
  return blocks.findIndex((b) => head >= b.from && head <= b.to);
}

function decorate(state: EditorState, blocks: readonly { from: number; to: number }[], open: number): DecorationSet {
  const decos: Range<Decoration>[] = [];
  blocks.forEach((b, i) => {
    if (i === open || b.to <= b.from) return;
    decos.push(Decoration.replace({ widget: new HtmlBlockWidget(state.sliceDoc(b.from, b.to)), block: true }).range(b.from, b.to));
  });
  return Decoration.set(decos, true);
}

/** The start of the line before the first change that writes "<" or touches a block, or -1. */
function touchesBlocks(tr: Transaction, blocks: readonly Block[]): number {
  let at = -1;
  tr.changes.iterChanges((fromA, toA, fromB, _tb, inserted) => {
    if (at >= 0) return;
    if (inserted.toString().includes("<") || blocks.some((b) => fromA <= b.to && toA >= b.from)) {
      const doc = tr.newDoc;
      at = doc.line(Math.max(1, doc.lineAt(fromB).number - 1)).from;
    }
  });
  return at;
}

const htmlBlockField = StateField.define<HtmlBlocks>({
  create(state) {
    if (!state.facet(richFacet)) return { blocks: [], deco: Decoration.none, open: -1, parsedTo: 0 };
    const blocks = collect(state);
    const open = openBlock(state, blocks);
    return { blocks, deco: decorate(state, blocks, open), open, parsedTo: syntaxTree(state).length };
  },
  update(value, tr) {
    const state = tr.state;
    if (!state.facet(richFacet)) return value.blocks.length ? { blocks: [], deco: Decoration.none, open: -1, parsedTo: 0 } : value;
    if (!tr.startState.facet(richFacet)) {
      const blocks = collect(state);
      const open = openBlock(state, blocks);
      return { blocks, deco: decorate(state, blocks, open), open, parsedTo: syntaxTree(state).length };
    }
    let blocks = value.blocks;
    let parsedTo = value.parsedTo;
    let changed = false;
    if (tr.docChanged) {
      const at = touchesBlocks(tr, blocks);
      blocks = blocks.map((b) => ({ from: tr.changes.mapPos(b.from, 1), to: tr.changes.mapPos(b.to, -1) }));
      parsedTo = tr.changes.mapPos(parsedTo);
      if (at >= 0) {
        blocks = recollect(state, blocks, at);
        parsedTo = syntaxTree(state).length;
        changed = true;
      }
    }
    // A parse step that went further may reach blocks not read yet.
    const reach = syntaxTree(state).length;
    if (reach > parsedTo) {
      blocks = recollect(state, blocks, parsedTo);
      parsedTo = reach;
      changed = true;
    }
    const open = openBlock(state, blocks);
    if (!changed && open === value.open) {
      // Blocks that only moved keep their widgets.
      return tr.docChanged ? { blocks, deco: value.deco.map(tr.changes), open, parsedTo } : value;
    }
    return { blocks, deco: decorate(state, blocks, open), open, parsedTo };
  },
  provide: (f) => [
    EditorView.decorations.from(f, (v) => v.deco),
    coveredRangesFacet.compute([f], (state) => {
      const { blocks, open } = state.field(f);
      const covered = blocks.filter((_b, i) => i !== open);
      return () => covered;
    }),
  ],
});

export function htmlBlocks(): Extension {
  return [
    htmlBlockField,
    EditorView.baseTheme({ ".cm-md-html-block": { padding: "2px 0", whiteSpace: "normal" } }),
  ];
}
