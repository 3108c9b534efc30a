// What the sanitiser lets through: the GitHub-style default plus the renderer's own nodes, the MathML of
// typeset formulas, underline and highlight marks.

import { defaultSchema, type Options as Schema } from "rehype-sanitize";
import type { Element, Root } from "hast";
import { eachElement } from "./htmlPasses";

const MATHML = ["math", "annotation", "semantics", "mi", "mn", "mo", "mrow", "mspace", "mstyle", "msup", "msub", "msubsup", "mfrac", "mtext"];
const PROTOCOLS = ["http", "https", "irc", "ircs", "mailto", "xmpp"];

export const SANITIZE_SCHEMA: Schema = {
  ...defaultSchema,
  tagNames: [...(defaultSchema.tagNames ?? []), ...MATHML, "u", "mark"],
  attributes: {
    ...defaultSchema.attributes,
    div: [...(defaultSchema.attributes?.div ?? []), "className", "data*"],
    p: [...(defaultSchema.attributes?.p ?? []), "data*"],
    span: [...(defaultSchema.attributes?.span ?? []), "className", "style", "aria*", "data*"],
    mark: ["className"],
    code: [["className", /^language-./, "math-inline", "math-display"]],
    annotation: ["encoding"],
    math: ["xmlns"],
  },
  protocols: { ...defaultSchema.protocols, href: PROTOCOLS, src: PROTOCOLS },
};

// The colour picker writes only these properties, with these value forms.
const STYLE_PROPERTIES = new Set(["color", "background-color"]);
const STYLE_VALUE = /^(?:#[0-9a-f]{3,8}|rgba?\([\d\s.,%/]+\)|[a-z]+|var\(--[a-z0-9-]+\))$/i;

/** Keeps only colour declarations with plain values; anything else (urls, positions, expressions) is dropped. */
export function filterStyle(style: string): string {
  const kept: string[] = [];
  for (const decl of style.split(";")) {
    const i = decl.indexOf(":");
    if (i < 0) continue;
    const prop = decl.slice(0, i).trim().toLowerCase();
    const value = decl.slice(i + 1).trim();
    if (STYLE_PROPERTIES.has(prop) && STYLE_VALUE.test(value)) kept.push(`${prop}: ${value}`);
  }
  return kept.join("; ");
}

/** Runs after sanitising and before formulas are typeset, so only memo-written styles are filtered. */
export function rehypeColourStyles() {
  return (tree: Root) => {
    eachElement(tree, (el: Element) => {
      const style = el.properties?.style;
      if (style === undefined) return;
      const next = filterStyle(String(style));
      if (next) el.properties.style = next;
      else delete el.properties.style;
    });
  };
}

// Memo HTML may not pass as one of the renderer's own elements: the content component picks live
// components (embeds, wiki links, task chips, media, task boxes) by class and data attributes, and
// utility classes would let memo text cover the window. Every element the Markdown conversion made is
// marked with a value memo text cannot know before raw HTML is parsed; unmarked elements lose their
// classes and data attributes.
const OWN_MARK = (() => {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
})();

/** Marks every element made from the Markdown (runs before raw HTML is parsed). */
export function rehypeMarkOwnElements() {
  return (tree: Root) => {
    eachElement(tree, (el) => {
      el.properties.dataQvOwn = OWN_MARK;
    });
  };
}

// A code block's language only picks the highlighter; formulas are typeset from the Markdown only.
const FOREIGN_CODE_CLASS = /^language-(?!math$)[A-Za-z0-9_+#.-]+$/;

/** Strips classes and data attributes from the elements that memo HTML wrote, and every mark. */
export function rehypeDisownRawHtml() {
  return (tree: Root) => {
    eachElement(tree, (el) => {
      const props = el.properties;
      const own = props.dataQvOwn === OWN_MARK;
      delete props.dataQvOwn;
      if (own) return;
      for (const key of Object.keys(props)) {
        if (/^data[A-Z0-9]/.test(key)) delete props[key];
      }
      if (props.className === undefined) return;
      const classes = Array.isArray(props.className) ? props.className.map(String) : String(props.className).split(/\s+/);
      const kept = el.tagName === "code" ? classes.filter((c) => FOREIGN_CODE_CLASS.test(c)) : [];
      if (kept.length) props.className = kept;
      else delete props.className;
    });
  };
}
