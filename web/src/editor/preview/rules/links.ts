// Wiki links ("[[memo:…]]", "[[Title]]", the empty "[[]]" being typed) and hashtags of a drawn line.

import type { Line } from "@codemirror/state";
import { Decoration } from "@codemirror/view";
import { parseMemoLinks, parseTitleLinks, tokenizeHashtags } from "../../textModel";
import type { PassContext } from "../context";
import type { PassOutput } from "../output";
import { markClass } from "../widgets";
import { LOADING_LABEL, linkKey } from "../../links/labels";
import { WikiLinkWidget } from "../../links/widget";

const PLACEHOLDER = /\[\[(?:\|[^\]\n]*)?\]\]/g;

/**
 * Memo links show their label in place of the id (a skeleton until the target is known); title links show
 * their title or alias. The brackets hide away from the caret; the id itself never shows.
 */
export function wikiLinks(cx: PassContext, out: PassOutput, line: Line): void {
  const text = line.text;
  if (cx.facts.of(line.number).inCode || !text.includes("[[")) return;
  const wiki: [number, number][] = [];
  const given = cx.opts.wikiLabels;
  const deadTitle = given?.deadTitle ?? "";
  const pos = cx.revealPos;
  for (const l of parseMemoLinks(text)) {
    if (l.index > 0 && text[l.index - 1] === "!") continue;
    const s = line.from + l.index;
    const e = s + l.raw.length;
    if (cx.overlapsCode(s, e)) continue;
    wiki.push([s, e]);
    const barAt = l.raw.indexOf("|");
    const bar = barAt >= 0 && l.alias ? s + barAt : -1;
    const targetTo = bar >= 0 ? bar : e - 2;
    const entry = given?.labels.get(linkKey(l.uid, l.anchor, l.alias));
    const label = entry ? (entry.target !== undefined ? { ...entry, text: entry.target } : entry) : LOADING_LABEL;
    const widget = () => Decoration.replace({ widget: new WikiLinkWidget(l.uid, l.anchor, l.alias, label, deadTitle) });
    // The data attributes let the composer open the link on a click.
    const attributes: Record<string, string> = { "data-memo-link": l.uid };
    if (l.anchor) attributes["data-memo-anchor"] = l.anchor;
    if (l.alias) attributes["data-memo-alias"] = l.alias;
    const aliasMark = Decoration.mark({ class: "cm-md-wikilink", attributes });
    const span = out.span(s + 1, e);
    const inside = pos !== null && pos >= s + 1 && pos <= e;
    if (inside) {
      out.add(s + 2, targetTo, widget());
      if (bar >= 0 && e - 2 > bar + 1) out.add(bar + 1, e - 2, aliasMark);
    } else if (bar >= 0) {
      out.hide(s + 2, bar + 1);
      const known = !!entry && !entry.loading;
      if (known && (label.dead || label.text !== l.alias)) out.add(bar + 1, e - 2, widget());
      else out.add(bar + 1, e - 2, aliasMark);
    } else {
      out.add(s + 2, targetTo, widget());
    }
    out.hideOrDefer(s, s + 2, span);
    out.hideOrDefer(e - 2, e, span);
  }
  const chrome = markClass("cm-md-wikilink-new-chrome");
  for (const l of parseTitleLinks(text)) {
    const s = line.from + l.index;
    const e = s + l.raw.length;
    if (cx.overlapsCode(s, e)) continue;
    wiki.push([s, e]);
    const title = l.title.trim();
    const newMark = Decoration.mark({ class: "cm-md-wikilink-new", attributes: { "data-new-link": title } });
    const span = out.span(s, e);
    // "new:" in front of the title never shows.
    const titleFrom = l.raw.startsWith("[[new:") ? s + 6 : s + 2;
    out.hide(s + 2, titleFrom);
    const barAt = l.raw.indexOf("|");
    if (barAt >= 0 && l.alias) {
      const bar = s + barAt;
      out.hideOrDefer(titleFrom, bar + 1, span, false, chrome);
      out.add(bar + 1, e - 2, newMark);
    } else {
      const titleTo = barAt >= 0 ? s + barAt : e - 2;
      out.add(titleFrom, titleTo, newMark);
      if (barAt >= 0) out.hideOrDefer(titleTo, e - 2, span, false, chrome);
    }
    out.hideOrDefer(s, s + 2, span, false, chrome);
    out.hideOrDefer(e - 2, e, span, false, chrome);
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
