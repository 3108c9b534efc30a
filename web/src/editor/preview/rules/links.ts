// Wiki links ("[[memo:…]]", "[[Title]]", the empty "[[]]" being typed) and hashtags of a drawn line.

import type { Line } from "@codemirror/state";
import { Decoration } from "@codemirror/view";
import { parseMemoLinks, parseTitleLinks, tokenizeHashtags } from "../../textModel";
import type { PassContext } from "../context";
import type { PassOutput } from "../output";
import { markClass } from "../widgets";

const PLACEHOLDER = /\[\[(?:\|[^\]\n]*)?\]\]/g;

export function wikiLinks(cx: PassContext, out: PassOutput, line: Line): void {
  const text = line.text;
  if (cx.facts.of(line.number).inCode || !text.includes("[[")) return;
  const wiki: [number, number][] = [];
  for (const l of parseMemoLinks(text)) {
    if (l.index > 0 && text[l.index - 1] === "!") continue;
    const from = line.from + l.index;
    const to = from + l.raw.length;
    if (cx.overlapsCode(from, to)) continue;
    wiki.push([from, to]);
    // The data attributes let the composer open the link on a click.
    const attributes: Record<string, string> = { "data-memo-link": l.uid };
    if (l.anchor) attributes["data-memo-anchor"] = l.anchor;
    out.add(from, to, Decoration.mark({ class: "cm-md-wikilink", attributes }));
  }
  for (const l of parseTitleLinks(text)) {
    const from = line.from + l.index;
    const to = from + l.raw.length;
    if (cx.overlapsCode(from, to)) continue;
    wiki.push([from, to]);
    out.add(from, to, Decoration.mark({ class: "cm-md-wikilink cm-md-wikilink-title", attributes: { "data-new-link": l.title.trim() } }));
  }
  PLACEHOLDER.lastIndex = 0;
  for (let m = PLACEHOLDER.exec(text); m; m = PLACEHOLDER.exec(text)) {
    const from = line.from + m.index;
    const to = from + m[0].length;
    if (cx.overlapsCode(from, to)) continue;
    out.add(from, to, markClass("cm-md-wikilink-new-chrome"));
  }
  const facts = cx.facts;
  for (const w of wiki) {
    facts.wikiSpans.push(w);
    facts.wikiIndex.add(w[0], w[1]);
  }
}

export function hashtags(cx: PassContext, out: PassOutput, line: Line): void {
  const text = line.text;
  if (cx.facts.of(line.number).inCode || !text.includes("#")) return;
  for (const t of tokenizeHashtags(text)) {
    const from = line.from + t.start;
    const to = line.from + t.end;
    if (cx.overlapsCode(from, to) || cx.facts.wikiIndex.overlaps(from, to)) continue;
    out.add(from, to, markClass("cm-md-tag"));
  }
}

/** Wiki links and images on the caret line are cells of their own: moving into one reveals it. */
export function caretLineCells(cx: PassContext, out: PassOutput): void {
  if (cx.caretLine < 0) return;
  const line = cx.doc.line(cx.caretLine);
  for (const [a, b] of cx.facts.imageSpans) {
    if (a >= line.from && a <= line.to) out.cells.push(a, b);
  }
  for (const [a, b] of cx.facts.wikiSpans) {
    if (a >= line.from && a <= line.to) out.cells.push(a + 1, b + 1);
  }
}
