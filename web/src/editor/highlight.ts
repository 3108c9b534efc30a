// Syntax colours, inside and outside code blocks.

import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { tags as t } from "@lezer/highlight";

const primary = "var(--primary)";
const muted = "var(--muted-foreground)";
const fg = "var(--foreground)";

export const memoHighlightStyle = HighlightStyle.define([
  { tag: t.heading1, fontWeight: "700" },
  { tag: t.heading2, fontWeight: "700" },
  { tag: t.heading3, fontWeight: "600" },
  { tag: t.heading4, fontWeight: "500" },
  { tag: t.heading5, fontWeight: "600" },
  { tag: t.heading6, fontWeight: "500" },
  { tag: t.heading, fontWeight: "600" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.strikethrough, textDecoration: "line-through" },
  { tag: t.monospace, fontFamily: "var(--memo-font, inherit)" },
  { tag: t.link, color: primary, textDecoration: "underline", textUnderlineOffset: "2px" },
  { tag: t.url, color: primary },
  { tag: [t.quote, t.contentSeparator, t.labelName, t.string, t.atom], color: muted },
  { tag: t.comment, color: muted, fontStyle: "italic" },
  {
    tag: [t.keyword, t.controlKeyword, t.moduleKeyword, t.definitionKeyword, t.operatorKeyword],
    color: primary,
    fontWeight: "600",
  },
  { tag: [t.function(t.variableName), t.function(t.propertyName)], color: fg, fontWeight: "600" },
  { tag: [t.typeName, t.className, t.namespace], color: fg, fontWeight: "500" },
  { tag: [t.number, t.bool, t.null], color: muted, fontWeight: "500" },
  { tag: [t.operator, t.punctuation, t.bracket, t.separator], color: muted },
  { tag: [t.variableName, t.propertyName], color: fg },
  { tag: t.processingInstruction, color: muted, textDecoration: "none" },
]);

export const memoHighlighting = syntaxHighlighting(memoHighlightStyle);
