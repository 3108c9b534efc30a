// HTML blocks of a rich editor drawn as their sanitised rendering. Memo HTML is outside input: it is parsed in
// an inert document and rebuilt element by element from the renderer's schema (its allowed tags and
// attributes, its id prefix, colour-only styles, safe addresses); nothing of it is ever assigned as markup.

import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { StateField, type EditorState, type Extension, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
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
  const inert = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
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
  deco: DecorationSet;
  /** The block shown as source (the caret is in it), or -1. */
  open: number;
}

function collect(state: EditorState): { from: number; to: number }[] {
  if (!state.doc.toString().includes("<")) return [];
  const tree = ensureSyntaxTree(state, state.doc.length, 30_000) ?? syntaxTree(state);
  const out: { from: number; to: number }[] = [];
  tree.iterate({
    enter: (n) => {
      if (n.name === "HTMLBlock") {
        const from = state.doc.lineAt(n.from).from;
        const end = state.doc.sliceString(n.to - 1, n.to) === "\n" ? n.to - 1 : n.to;
        out.push({ from, to: state.doc.lineAt(Math.max(from, end)).to });
        return false;
      }
      return n.name === "Document" || n.name === "Blockquote" || n.name === "ListItem" || n.name === "BulletList" || n.name === "OrderedList";
    },
  });
  return out;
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

function touchesBlocks(tr: Transaction, blocks: readonly { from: number; to: number }[]): boolean {
  let hit = false;
  tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
    if (hit) return;
    if (inserted.toString().includes("<")) hit = true;
    else if (blocks.some((b) => fromA <= b.to && toA >= b.from)) hit = true;
  });
  return hit;
}

const htmlBlockField = StateField.define<HtmlBlocks>({
  create(state) {
    if (!state.facet(richFacet)) return { blocks: [], deco: Decoration.none, open: -1 };
    const blocks = collect(state);
    const open = openBlock(state, blocks);
    return { blocks, deco: decorate(state, blocks, open), open };
  },
  update(value, tr) {
    const state = tr.state;
    if (!state.facet(richFacet)) return value.blocks.length ? { blocks: [], deco: Decoration.none, open: -1 } : value;
    let blocks = value.blocks;
    let changed = false;
    if (tr.docChanged) {
      if (touchesBlocks(tr, blocks)) blocks = collect(state);
      else blocks = blocks.map((b) => ({ from: tr.changes.mapPos(b.from, 1), to: tr.changes.mapPos(b.to, -1) }));
      changed = true;
    }
    const open = openBlock(state, blocks);
    if (!changed && open === value.open) return value;
    return { blocks, deco: decorate(state, blocks, open), open };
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
