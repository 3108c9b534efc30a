// Inline HTML tags in memo text: which tags pair up, and what the text between a pair becomes.

import { Decoration } from "@codemirror/view";
import { RENDER_CLASSES } from "./renderClasses";

export interface InlineTag {
  from: number;
  to: number;
  text: string;
}

export interface InlineHtmlPair {
  open: InlineTag;
  close: InlineTag;
  /** The look of the content, or null when the tags only hide. */
  deco: Decoration | null;
}

interface TagDescription {
  name: string;
  closing: boolean;
  /** Decoration for the content of a pair, null for pairs without an element. */
  deco: Decoration | null;
}

const TAG = /^<\s*(\/?)\s*([a-zA-Z][a-zA-Z0-9-]*)([\s\S]*?)(\/?)\s*>$/;
const VOID = new Set(["br", "img", "hr", "wbr", "input", "source", "area", "base", "col", "embed", "link", "meta", "param", "track"]);
const NO_ELEMENT = new Set(["small", "abbr", "acronym", "font", "time", "cite", "big", "nobr", "blink", "marquee"]);
const ELEMENT = new Set([
  "code", "mark", "a", "b", "strong", "i", "em", "s", "strike", "del", "ins", "sub", "sup", "q", "kbd", "samp", "var",
  "tt", "ruby", "rt", "rp", "span",
]);
const STYLE_VALUE = /^(?:#[0-9a-f]{3,8}|rgba?\([\d\s.,%/]+\)|[a-z]+|var\(--[a-z0-9-]+\))$/i;
const ADDRESS_PLACEHOLDER_HOST = "invalid.memo-relative.invalid";

const underline = Decoration.mark({ tagName: "u", class: "cm-md-underline" });

const styleCache = new Map<string, Decoration>();
const elementCache = new Map<string, Decoration>();
const attrCache = new Map<string, Map<string, string>>();

/** Attribute list parsed by the page's HTML parser in an inert document; never touches the live page. */
function parseAttributes(attrText: string): Map<string, string> {
  let cached = attrCache.get(attrText);
  if (cached) return cached;
  cached = new Map();
  if (attrText.trim() && typeof DOMParser !== "undefined") {
    const doc = new DOMParser().parseFromString(`<span ${attrText}></span>`, "text/html");
    const el = doc.body.firstElementChild;
    if (el) for (const a of Array.from(el.attributes)) cached.set(a.name.toLowerCase(), a.value);
  }
  if (attrCache.size > 512) attrCache.clear();
  attrCache.set(attrText, cached);
  return cached;
}

/** The declarations of a colour span, or null when the style disqualifies it. */
export function styleSpanStyle(style: string): string | null {
  const kept: string[] = [];
  for (const decl of style.split(";")) {
    if (!decl.trim()) continue;
    const i = decl.indexOf(":");
    if (i < 0) return null;
    const prop = decl.slice(0, i).trim().toLowerCase();
    const value = decl.slice(i + 1).trim();
    if (prop !== "color" && prop !== "background-color") continue;
    if (!STYLE_VALUE.test(value)) return null;
    kept.push(`${prop}: ${value}`);
  }
  return kept.length ? kept.join("; ") : null;
}

/** An address is kept when it stays inside the page or goes to http(s) or mailto with a real host. */
export function safeAddress(value: string): boolean {
  const v = value.trim();
  if (v === "" || v.startsWith("#") || v.startsWith("/") || v.startsWith("?")) return !v.startsWith("//");
  let abs: URL | null = null;
  try {
    abs = new URL(v);
  } catch {
    abs = null;
  }
  if (abs) return (abs.protocol === "http:" || abs.protocol === "https:" || abs.protocol === "mailto:") && (abs.protocol === "mailto:" ? abs.pathname.includes("@") : abs.hostname !== "");
  try {
    const rel = new URL(v, `https://${ADDRESS_PLACEHOLDER_HOST}/`);
    return rel.hostname === ADDRESS_PLACEHOLDER_HOST;
  } catch {
    return false;
  }
}

function describe(text: string, readOnly: boolean): TagDescription | null {
  const m = TAG.exec(text);
  if (!m) return null;
  const closing = m[1] === "/";
  const name = m[2].toLowerCase();
  const attrs = m[3];
  if (m[4] === "/" || VOID.has(name)) return null;
  if (closing) return { name, closing, deco: null };
  if (name === "u") return { name, closing, deco: underline };
  if (name === "span") {
    const parsed = parseAttributes(attrs);
    if (parsed.has("style")) {
      const style = styleSpanStyle(parsed.get("style")!);
      if (style === null) return null;
      let d = styleCache.get(style);
      if (!d) {
        if (styleCache.size > 512) styleCache.clear();
        styleCache.set(style, (d = Decoration.mark({ attributes: { style } })));
      }
      return { name, closing, deco: d };
    }
  }
  if (NO_ELEMENT.has(name)) return { name, closing, deco: null };
  if (!ELEMENT.has(name)) return null;
  const key = `${name}\u0000${attrs}\u0000${readOnly}`;
  let deco = elementCache.get(key);
  if (!deco) {
    const parsed = parseAttributes(attrs);
    const classes: string[] = [];
    if (name === "code") classes.push(RENDER_CLASSES.inlineCode);
    if (name === "mark") classes.push(RENDER_CLASSES.mark);
    if (name === "a") classes.push(readOnly ? RENDER_CLASSES.clickableLink : RENDER_CLASSES.link);
    const own = parsed.get("class");
    if (own) classes.push(...own.split(/\s+/).filter((c) => /^[\w-]+$/.test(c)));
    const attributes: Record<string, string> = {};
    const title = parsed.get("title");
    if (title !== undefined) attributes.title = title;
    if (name === "a") {
      const href = parsed.get("href");
      if (href !== undefined && safeAddress(href)) attributes["data-href"] = href.trim();
    }
    deco = Decoration.mark({ tagName: name, class: classes.join(" ") || undefined, attributes });
    if (elementCache.size > 512) elementCache.clear();
    elementCache.set(key, deco);
  }
  return { name, closing, deco };
}

/** Walks the tags in order with a stack and gives every open/close pair. */
export function collectInlineHtmlPairs(tags: readonly InlineTag[], readOnly: boolean): InlineHtmlPair[] {
  const stack: { tag: InlineTag; desc: TagDescription }[] = [];
  // Stack positions per tag name, so a closing tag finds its opener without scanning the stack.
  const byName = new Map<string, number[]>();
  const pop = () => {
    const e = stack.pop()!;
    byName.get(e.desc.name)!.pop();
    return e;
  };
  const pairs: InlineHtmlPair[] = [];
  for (const tag of tags) {
    const desc = describe(tag.text, readOnly);
    if (!desc) continue;
    if (!desc.closing) {
      let list = byName.get(desc.name);
      if (!list) byName.set(desc.name, (list = []));
      list.push(stack.length);
      stack.push({ tag, desc });
      continue;
    }
    if (!stack.length) continue;
    const top = stack[stack.length - 1];
    if (top.desc.name === desc.name) {
      pop();
      if (top.tag.to <= tag.from) pairs.push({ open: top.tag, close: tag, deco: top.desc.deco });
      continue;
    }
    const own = byName.get(desc.name);
    if (!own || !own.length) continue;
    const at = own[own.length - 1];
    while (stack.length > at) pop();
  }
  return pairs;
}
