// The memo renderer: memo Markdown -> syntax tree (the shared parse plus math, without setext headings)
// -> the memo passes -> HTML tree -> raw HTML parsed -> sanitised -> formulas typeset -> highlights and
// block-backlink rows. The result is a HAST tree that the memo content component maps to elements.
// The raw HTML parser and the typesetter load on first need (lateModule.ts); until one arrives, its
// part of the memo is held hidden, text kept, and the tree is not cached.

import type { Element, ElementContent, Root as HastRoot, RootContent } from "hast";
import type { Root as MdastRoot } from "mdast";
import { unified, type Processor } from "unified";
import remarkRehype, { defaultHandlers } from "remark-rehype";
import rehypeSanitize from "rehype-sanitize";
import { MEMO_SYNTAX, parseMarkdown } from "../markdown/parse";
import {
  applyBlockAnchors,
  applyIndentation,
  hardenSoftBreaks,
  insertBlankSpacing,
  limitHtmlDepth,
  limitTreeDepth,
  splitParagraphsAtBreaks,
  transformEmbeds,
  transformHashtags,
  transformInlineMedia,
  transformTaskMeta,
  transformWikiLinks,
} from "./mdTransforms";
import { SANITIZE_SCHEMA, rehypeColourStyles, rehypeDisownRawHtml, rehypeMarkOwnElements } from "./schema";
import { eachElement, rehypeBlockBacklinks, rehypeFormulaGuard, rehypeHighlight, rehypeTaskCheckboxSpacing } from "./htmlPasses";
import { API_BASE_URL } from "../api/config";
import { lateModule } from "./lateModule";
import { HELD_CLASS } from "./held";

const rawHtmlParser = lateModule(() => import("./rawHtmlPass"), "HTML parser");
// The style sheet only where there is a document (the pipeline also runs in Node).
const typesetter = lateModule(async () => {
  const [pass] = await Promise.all([import("./formulaPass"), typeof document === "undefined" ? null : import("katex/dist/katex.min.css")]);
  return pass;
}, "formula typesetter");

/** Loads the renderer's late parts (the HTML parser and the typesetter); for pages that must render complete at once. */
export async function loadRendererParts(): Promise<void> {
  await Promise.all([rawHtmlParser.load(), typesetter.load()]);
}

// Set by a pass that drew a stand-in for a part still loading; read once the run ends.
let heldInRun = false;


export type ParagraphSpacing = "follow" | "normal" | "compact" | string;

export interface PipelineOptions {
  inlineMedia?: boolean;
  embeds?: boolean;
  paragraphSpacing?: ParagraphSpacing;
  highlightQuery?: string;
  /** Anchors (with or without "^") that other memos quote; none inside embeds. */
  backlinkAnchors?: readonly string[];
  /** The API origin that attachment images are read from; the build's API by default. */
  apiBase?: string;
}

/** The memo parse: the shared GFM parse with math and with setext headings switched off. */
export function parseMemoMarkdown(text: string): MdastRoot {
  return parseMarkdown(text, MEMO_SYNTAX);
}

function memoParser(this: Processor) {
  this.parser = (doc: string) => parseMemoMarkdown(doc);
}

function memoTransforms(options: PipelineOptions) {
  return (tree: MdastRoot) => {
    limitTreeDepth(tree);
    if (options.inlineMedia) transformInlineMedia(tree, options.apiBase ?? API_BASE_URL);
    limitHtmlDepth(tree);
    hardenSoftBreaks(tree);
    insertBlankSpacing(tree);
    if ((options.paragraphSpacing ?? "normal") !== "follow") splitParagraphsAtBreaks(tree);
    applyIndentation(tree);
    applyBlockAnchors(tree);
    if (options.embeds) transformEmbeds(tree);
    transformWikiLinks(tree);
    transformTaskMeta(tree);
    transformHashtags(tree);
  };
}

/** The converter's list of called footnotes, with a lookup by label instead of a search of the list. */
class FootnoteOrder extends Array<string> {
  private readonly positions = new Map<string, number>();
  static override get [Symbol.species]() {
    return Array;
  }
  override push(...ids: string[]): number {
    for (const id of ids) {
      if (!this.positions.has(id)) this.positions.set(id, this.length);
      super.push(id);
    }
    return this.length;
  }
  override indexOf(id: string): number {
    return this.positions.get(id) ?? -1;
  }
}

type ConverterState = Parameters<typeof defaultHandlers.footnoteReference>[0];

/**
 * The standard footnote call, on a list the converter searches in constant time: it looks every call
 * up in the list of labels called so far, and a memo of 5,000 footnotes made that 12 million compares.
 */
const footnoteReference: typeof defaultHandlers.footnoteReference = (state: ConverterState, node) => {
  if (!(state.footnoteOrder instanceof FootnoteOrder)) {
    const order = new FootnoteOrder();
    order.push(...state.footnoteOrder);
    state.footnoteOrder = order;
  }
  return defaultHandlers.footnoteReference(state, node);
};

type HastNode = ReturnType<typeof defaultHandlers.text>;
type Properties = Element["properties"];

/** A copy of node properties as a structured clone makes it, by hand for the values they hold (text, numbers, flags and lists of them). */
function copyProperties(props: Properties): Properties {
  const out: Properties = {};
  for (const key of Object.keys(props)) {
    const v = props[key];
    if (Array.isArray(v)) {
      if (v.some((x) => typeof x === "object" && x !== null)) return structuredClone(props);
      out[key] = v.slice();
    } else if (typeof v === "object" && v !== null) return structuredClone(props);
    else out[key] = v;
  }
  return out;
}

/**
 * The memo's own nodes (spacing, wiki links, embeds, task chips, tags, media), drawn as the converter
 * draws any node it does not know (an element named by data.hName, with data.hProperties and
 * data.hChildren), with the properties copied by hand: its own handling clones them through the
 * structured clone algorithm, which costs more than the rest of the conversion of such a node.
 */
const ownNode = (state: ConverterState, node: Parameters<typeof defaultHandlers.text>[1]): HastNode | Element => {
  const data = (node.data ?? {}) as { hName?: unknown; hProperties?: Properties; hChildren?: Element["children"] | null };
  const own = Object.prototype.hasOwnProperty;
  let result: HastNode | Element =
    "value" in node && !(own.call(data, "hProperties") || own.call(data, "hChildren"))
      ? { type: "text", value: (node as { value: string }).value }
      : { type: "element", tagName: "div", properties: {}, children: state.all(node as never) as Element["children"] };
  state.patch(node, result);
  if (typeof data.hName === "string") {
    if (result.type === "element") result.tagName = data.hName;
    else result = { type: "element", tagName: data.hName, properties: {}, children: [result] };
  }
  if (result.type === "element" && data.hProperties) Object.assign(result.properties, copyProperties(data.hProperties));
  if ("children" in result && result.children && data.hChildren !== null && data.hChildren !== undefined) result.children = data.hChildren;
  return result;
};

function hasRawHtml(tree: HastRoot | Element): boolean {
  for (const c of tree.children) {
    if (c.type === "raw") return true;
    if (c.type === "element" && hasRawHtml(c)) return true;
  }
  return false;
}

/**
 * Raw HTML without its parser: while the parser loads, each piece stands hidden in a span that keeps its
 * text (and about its room); if the parser failed to load, the piece shows as plain text.
 */
function holdRawHtml(node: HastRoot | Element, loading: boolean): void {
  node.children = node.children.map((c): RootContent => {
    if (c.type === "element") holdRawHtml(c, loading);
    if (c.type !== "raw") return c;
    const text = { type: "text" as const, value: c.value };
    return loading ? { type: "element", tagName: "span", properties: { className: [HELD_CLASS] }, children: [text] } : text;
  }) as ElementContent[];
}

/**
 * Parses raw HTML only when the memo has any: the re-parse costs as much as the rest of the pipeline.
 * Only then can an element come from memo HTML, so only then are the Markdown's own elements marked
 * before it and the others disowned after it.
 */
function rawHtmlWhenPresent() {
  const mark = rehypeMarkOwnElements();
  const disown = rehypeDisownRawHtml();
  let raw: ((tree: HastRoot, file: never) => HastRoot | undefined | void) | null = null;
  return (tree: HastRoot, file: unknown) => {
    if (!hasRawHtml(tree)) return undefined;
    const parser = rawHtmlParser.get();
    if (!parser) {
      const loading = !rawHtmlParser.failed();
      holdRawHtml(tree, loading);
      heldInRun ||= loading;
      return undefined;
    }
    raw ??= parser.rehypeRaw() as never;
    mark(tree);
    const parsed = (raw!(tree, file as never) as HastRoot | undefined) ?? tree;
    disown(parsed);
    return parsed;
  };
}

const MATH_CLASSES = ["language-math", "math-display", "math-inline"];

type TypesetOptions = Parameters<typeof import("./formulaPass").rehypeKatex>[0];

const classList = (el: Element) => (Array.isArray(el.properties.className) ? el.properties.className : []);
const isMath = (el: Element) => MATH_CLASSES.some((c) => classList(el).includes(c));

/**
 * Formulas without the typesetter, while it loads: each stands hidden where the typeset one will go (a
 * block formula's whole <pre>), its TeX kept, so neither raw TeX nor an empty code block shows.
 */
function holdFormulas(node: HastRoot | Element): void {
  node.children = node.children.map((c): RootContent => {
    if (c.type !== "element") return c;
    // the typesetter's own rule: a math code block's <pre> is the formula's place
    const inPre =
      c.tagName === "pre"
        ? (c.children.find((k) => k.type === "element" && k.tagName === "code" && classList(k).includes("language-math")) as Element | undefined)
        : undefined;
    const formula = inPre ?? (isMath(c) ? c : undefined);
    if (!formula) {
      holdFormulas(c);
      return c;
    }
    const block = !!inPre || classList(c).includes("math-display");
    return { type: "element", tagName: block ? "div" : "span", properties: { className: [HELD_CLASS] }, children: formula.children };
  }) as ElementContent[];
}

/**
 * Typesets formulas only when an element carries a class the typesetter acts on (the same test it makes
 * per element); its walk keeps every element's ancestors, which costs more than the rest of it on a
 * memo without formulas. If the typesetter failed to load, formulas stay as their TeX.
 */
function katexWhenPresent(options: TypesetOptions) {
  let katex: ((tree: HastRoot, file: never) => HastRoot | undefined | void) | null = null;
  return (tree: HastRoot, file: unknown) => {
    let math = false;
    eachElement(tree, (el) => {
      if (!math && isMath(el)) math = true;
    });
    if (!math) return undefined;
    const typeset = typesetter.get();
    if (typeset) {
      katex ??= typeset.rehypeKatex(options) as never;
      return katex!(tree, file as never);
    }
    if (!typesetter.failed()) {
      holdFormulas(tree);
      heldInRun = true;
    }
    return undefined;
  };
}

function build(options: PipelineOptions) {
  const anchors = new Set((options.backlinkAnchors ?? []).map((a) => a.replace(/^\^/, "")));
  return unified()
    .use(memoParser)
    .use(memoTransforms, options)
    .use(remarkRehype, { allowDangerousHtml: true, clobberPrefix: "", handlers: { footnoteReference }, unknownHandler: ownNode as never })
    .use(rawHtmlWhenPresent)
    .use(rehypeSanitize, SANITIZE_SCHEMA)
    .use(rehypeColourStyles)
    .use(rehypeFormulaGuard)
    .use(katexWhenPresent, { trust: false, strict: "ignore" })
    .use(rehypeTaskCheckboxSpacing)
    .use(rehypeHighlight, { query: options.highlightQuery ?? "" })
    .use(rehypeBlockBacklinks, { anchors })
    .freeze();
}

type Built = ReturnType<typeof build>;
const processors = new Map<string, Built>();

function keyOf(o: PipelineOptions): string {
  return JSON.stringify([
    !!o.inlineMedia,
    !!o.embeds,
    o.paragraphSpacing ?? "normal",
    (o.highlightQuery ?? "").trim(),
    [...(o.backlinkAnchors ?? [])].sort(),
    o.apiBase ?? "",
  ]);
}

/** A processor for these options; rebuilt only when one of them changes. */
export function memoProcessor(options: PipelineOptions = {}): Built {
  const key = keyOf(options);
  let p = processors.get(key);
  if (!p) {
    if (processors.size > 32) processors.clear();
    p = build(options);
    processors.set(key, p);
  }
  return p;
}

// Lists show the same memos again as they scroll back and forth; a rendered tree is reused as long as the
// text and the options are the same (every run over them gives the same tree).
const treeCache = new Map<string, HastRoot>();
const TREE_CACHE_SIZE = 400;

/** Whether a tree for this text and these options is ready without running the pipeline. */
export function hasRenderedTree(text: string, options: PipelineOptions = {}): boolean {
  return treeCache.has(`${keyOf(options)}\u0000${text}`);
}

/** Renders memo Markdown to the sanitised HTML tree. Never throws for any input text. */
export function renderMemoTree(text: string, options: PipelineOptions = {}): HastRoot {
  const source = typeof text === "string" ? text : "";
  const key = `${keyOf(options)}\u0000${source}`;
  const hit = treeCache.get(key);
  if (hit) {
    treeCache.delete(key);
    treeCache.set(key, hit);
    return hit;
  }
  const { tree, held } = runPipeline(source, options);
  // A tree with stand-ins is drawn again when the part arrives; only the finished one is kept.
  if (held) return tree;
  treeCache.set(key, tree);
  if (treeCache.size > TREE_CACHE_SIZE) treeCache.delete(treeCache.keys().next().value as string);
  return tree;
}

/** The pipeline without the tree cache (benchmarks, tests that mutate the result). */
export function renderMemoTreeUncached(text: string, options: PipelineOptions = {}): HastRoot {
  return runPipeline(typeof text === "string" ? text : "", options).tree;
}

/** The memo's source as one block of plain text: what is shown when the pipeline fails on a text. */
export function sourceTree(text: string): HastRoot {
  return {
    type: "root",
    children: [{ type: "element", tagName: "p", properties: { className: ["memo-source-fallback"] }, children: [{ type: "text", value: text }] }],
  };
}

function runPipeline(source: string, options: PipelineOptions): { tree: HastRoot; held: boolean } {
  heldInRun = false;
  try {
    const processor = memoProcessor(options);
    const tree = processor.runSync(processor.parse(source) as never) as unknown as HastRoot;
    return { tree, held: heldInRun };
  } catch (e) {
    console.error("Memo rendering failed; showing the source:", e);
    return { tree: sourceTree(source), held: false };
  }
}
