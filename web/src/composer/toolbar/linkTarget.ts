// The link editor's text rules: which range it edits (a link around the selection, an unfinished link just
// typed before the caret, or the selection itself) and the Markdown link it writes back.

export interface LinkTarget {
  from: number;
  to: number;
  /** The link text as the user reads it ("\]" unescaped). */
  text: string;
  url: string;
  /** The raw text between the brackets, what "remove link" leaves. */
  rawText: string;
  editing: boolean;
}

/** Whether the character at `at` is escaped by an odd run of backslashes before it. */
function escaped(line: string, at: number): boolean {
  let n = 0;
  for (let i = at - 1; i >= 0 && line[i] === "\\"; i--) n++;
  return n % 2 === 1;
}

const unescapeText = (raw: string) => raw.replace(/\\([\\\]\[])/g, "$1");
const unwrapUrl = (raw: string) => {
  const t = raw.trim();
  return t.startsWith("<") && t.endsWith(">") ? t.slice(1, -1) : t;
};

// text in brackets ("\]" allowed), then an address: <...> or a run without white space and balanced once
// in parentheses, with an optional title
const LINK = /\[((?:\\.|[^\]\\\n])*)\]\((<[^<>\n]*>|(?:[^\s()]|\([^\s()]*\))*)(?:[ \t]+(?:"[^"\n]*"|'[^'\n]*'))?[ \t]*\)/g;
const PARTIAL = /\[((?:\\.|[^\]\\\n])*)\]\(([^)\n]*)$/;

interface LinkInLine {
  from: number;
  to: number;
  rawText: string;
  url: string;
}

function linksOfLine(line: string): LinkInLine[] {
  const out: LinkInLine[] = [];
  LINK.lastIndex = 0;
  for (let m = LINK.exec(line); m; m = LINK.exec(line)) {
    const at = m.index;
    if (escaped(line, at) || (at > 0 && line[at - 1] === "!" && !escaped(line, at - 1))) continue;
    out.push({ from: at, to: at + m[0].length, rawText: m[1], url: unwrapUrl(m[2]) });
  }
  return out;
}

/**
 * The range the link editor works on for the selection [from, to] of `doc`. `inCode` tells positions inside
 * code, where nothing counts as a link.
 */
export function linkTargetAt(doc: string, from: number, to: number, inCode: (pos: number) => boolean = () => false): LinkTarget {
  const start = Math.max(0, Math.min(from, to, doc.length));
  const end = Math.min(doc.length, Math.max(from, to));
  const lineStart = doc.lastIndexOf("\n", start - 1) + 1;
  const nl = doc.indexOf("\n", start);
  const lineEnd = nl < 0 ? doc.length : nl;
  const line = doc.slice(lineStart, lineEnd);
  if (end <= lineEnd) {
    for (const l of linksOfLine(line)) {
      const a = lineStart + l.from;
      const b = lineStart + l.to;
      if (start >= a && end <= b && !inCode(a)) return { from: a, to: b, text: unescapeText(l.rawText), url: l.url, rawText: l.rawText, editing: true };
    }
  }
  if (start === end) {
    const before = line.slice(0, start - lineStart);
    const m = PARTIAL.exec(before);
    const after = line.slice(start - lineStart);
    if (m && !after.includes(")")) {
      const at = m.index;
      const image = at > 0 && before[at - 1] === "!" && !escaped(before, at - 1);
      if (!escaped(before, at) && !image && !inCode(lineStart + at)) {
        return { from: lineStart + at, to: start, text: unescapeText(m[1]), url: unwrapUrl(m[2]), rawText: m[1], editing: true };
      }
    }
  }
  const selected = doc.slice(start, end);
  return { from: start, to: end, text: selected, url: "", rawText: selected, editing: false };
}

/** The Markdown link for (text, address); null for a blank address. */
export function markdownLinkOf(text: string, address: string): string | null {
  const url = unwrapUrl(address);
  if (!url) return null;
  const shown = (text.trim() || url).replace(/\r\n|\r|\n/g, " ").replace(/\]/g, "\\]");
  const target = /[\s()]/.test(url) ? `<${url}>` : url;
  return `[${shown}](${target})`;
}

export interface LinkPopoverBox {
  left: number;
  top: number;
  width: number;
  flipped: boolean;
}

/** Where the mouse layout's popover sits for a selection box, in viewport pixels. */
export function linkPopoverBox(selection: { left: number; right: number; top: number; bottom: number }, viewport: { width: number; height: number }): LinkPopoverBox {
  const width = Math.min(336, viewport.width - 24);
  const centre = (selection.left + selection.right) / 2;
  const left = Math.max(12, Math.min(centre - width / 2, viewport.width - width - 12));
  const below = selection.bottom + 8;
  const flipped = below + 210 > viewport.height - 12 && selection.top > 230;
  return { left, top: flipped ? selection.top - 8 : below, width, flipped };
}
