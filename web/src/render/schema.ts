// What the sanitiser lets through: the GitHub-style default plus the renderer's own nodes, the MathML of
// typeset formulas, underline and highlight marks.

import { defaultSchema, type Options as Schema } from "rehype-sanitize";
import type { Element, Root } from "hast";
import { visit } from "unist-util-visit";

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
    visit(tree, "element", (el: Element) => {
      const style = el.properties?.style;
      if (style === undefined) return;
      const next = filterStyle(String(style));
      if (next) el.properties.style = next;
      else delete el.properties.style;
    });
  };
}
