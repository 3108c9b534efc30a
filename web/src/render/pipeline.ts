// The memo renderer: memo Markdown -> syntax tree (the shared parse plus math, without setext headings)
// -> the memo passes -> HTML tree -> raw HTML parsed -> sanitised -> formulas typeset -> highlights and
// block-backlink rows. The result is a HAST tree that the memo content component maps to elements.

import type { Element, Root as HastRoot } from "hast";
import type { Root as MdastRoot } from "mdast";
import { unified, type Processor } from "unified";
import remarkRehype, { defaultHandlers } from "remark-rehype";
import rehypeRaw from "rehype-raw";
import rehypeSanitize from "rehype-sanitize";
import rehypeKatex from "rehype-katex";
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
 * Parses raw HTML only when the memo has any: the re-parse costs as much as the rest of the pipeline.
 * Only then can an element come from memo HTML, so only then are the Markdown's own elements marked
 * before it and the others disowned after it.
 */
function rawHtmlWhenPresent() {
  const mark = rehypeMarkOwnElements();
  const raw = rehypeRaw();
  const disown = rehypeDisownRawHtml();
  return (tree: HastRoot, file: unknown) => {
    if (!hasRawHtml(tree)) return undefined;
    mark(tree);
    const parsed = (raw(tree, file as never) as HastRoot | undefined) ?? tree;
    disown(parsed);
    return parsed;
  };
}

const MATH_CLASSES = ["language-math", "math-display", "math-inline"];

/**
 * Typesets formulas only when an element carries a class the typesetter acts on (the same test it makes
 * per element); its walk keeps every element's ancestors, which costs more than the rest of it on a
 * memo without formulas.
 */
function katexWhenPresent(options: Parameters<typeof rehypeKatex>[0]) {
  const katex = rehypeKatex(options);
  return (tree: HastRoot, file: unknown) => {
    let math = false;
    eachElement(tree, (el) => {
      const classes = el.properties.className;
      if (!math && Array.isArray(classes) && MATH_CLASSES.some((c) => classes.includes(c))) math = true;
    });
    return math ? katex(tree, file as never) : undefined;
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
  const tree = runPipeline(source, options);
  treeCache.set(key, tree);
  if (treeCache.size > TREE_CACHE_SIZE) treeCache.delete(treeCache.keys().next().value as string);
  return tree;
}

/** The pipeline without the tree cache (benchmarks, tests that mutate the result). */
export function renderMemoTreeUncached(text: string, options: PipelineOptions = {}): HastRoot {
  return runPipeline(typeof text === "string" ? text : "", options);
}

/** The memo's source as one block of plain text: what is shown when the pipeline fails on a text. */
export function sourceTree(text: string): HastRoot {
  return {
    type: "root",
    children: [{ type: "element", tagName: "p", properties: { className: ["memo-source-fallback"] }, children: [{ type: "text", value: text }] }],
  };
}

function runPipeline(source: string, options: PipelineOptions): HastRoot {
  try {
    const processor = memoProcessor(options);
    return processor.runSync(processor.parse(source) as never) as unknown as HastRoot;
  } catch (e) {
    console.error("Memo rendering failed; showing the source:", e);
    return sourceTree(source);
  }
}
