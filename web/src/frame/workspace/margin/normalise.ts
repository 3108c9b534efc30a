// The normalised text of a memo's content root (the editor's lines or the rendered memo): its text nodes
// in order, white space runs as one space, one space between blocks and after line breaks. Every
// character remembers the text node and offset it came from, so spans map back to ranges.
import { trimmedSpan, encodeAnchor, locateAnchor } from "./anchors";

const SKIP = ".cm-md-hmark, .cm-widgetBuffer, [contenteditable='false']";
const BLOCKS = new Set(["P", "DIV", "LI", "UL", "OL", "BLOCKQUOTE", "PRE", "TABLE", "THEAD", "TBODY", "TR", "TD", "TH", "H1", "H2", "H3", "H4", "H5", "H6", "SECTION", "ARTICLE", "FIGURE", "FIGCAPTION", "HR", "DL", "DT", "DD"]);
const SPACE = /[ \t\n\r\u00a0]/;

export interface NormalisedText {
  text: string;
  nodes: Text[];
  offsets: number[];
}

function blockOf(node: Node, root: Element): Node {
  for (let el = node.parentElement; el && el !== root; el = el.parentElement) if (BLOCKS.has(el.tagName)) return el;
  return root;
}

export function normaliseRoot(root: Element): NormalisedText {
  let text = "";
  const nodes: Text[] = [];
  const offsets: number[] = [];
  let lastBlock: Node | null = null;
  let lastNode: Text | null = null;
  const space = (node: Text | null, offset: number) => {
    if (text === "" || text.endsWith(" ") || !node) return;
    text += " ";
    nodes.push(node);
    offsets.push(offset);
  };
  const visit = (parent: Node) => {
    for (let child = parent.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.ELEMENT_NODE) {
        const el = child as Element;
        if (el.matches(SKIP)) continue;
        if (el.tagName === "BR") {
          space(lastNode, lastNode?.data.length ?? 0);
          continue;
        }
        visit(el);
      } else if (child.nodeType === Node.TEXT_NODE) {
        const node = child as Text;
        if (node.data === "") continue;
        const block = blockOf(node, root);
        if (lastBlock !== null && block !== lastBlock) space(node, 0);
        lastBlock = block;
        lastNode = node;
        const data = node.data;
        for (let i = 0; i < data.length; i++) {
          const ch = data[i];
          if (SPACE.test(ch)) {
            space(node, i);
            continue;
          }
          text += ch;
          nodes.push(node);
          offsets.push(i);
        }
      }
    }
  };
  visit(root);
  return { text, nodes, offsets };
}

/** The DOM range of normalised characters [start, end). */
export function rangeOf(norm: NormalisedText, start: number, end: number): Range {
  const range = document.createRange();
  range.setStart(norm.nodes[start], norm.offsets[start]);
  const lastNode = norm.nodes[end - 1];
  range.setEnd(lastNode, Math.min(norm.offsets[end - 1] + 1, lastNode.data.length));
  return range;
}

/** The anchor of a selection inside the root: its trimmed normalised text, with its offset when needed. */
export function captureAnchor(root: Element, range: Range): { anchor: string; text: string } | null {
  const norm = normaliseRoot(root);
  let first = -1;
  let last = -1;
  for (let i = 0; i < norm.text.length; i++) {
    const node = norm.nodes[i];
    const offset = norm.offsets[i];
    const inside = range.isPointInRange(node, offset) && !(node === range.endContainer && offset === range.endOffset);
    if (inside) {
      if (first < 0) first = i;
      last = i;
    } else if (first >= 0 && range.comparePoint(node, offset) > 0) break;
  }
  if (first < 0) return null;
  const span = trimmedSpan(norm.text, first, last + 1);
  if (!span) return null;
  const text = norm.text.slice(span[0], span[1]);
  return { anchor: encodeAnchor(norm.text, text, span[0]), text };
}

/** The range an anchor points at in the root now, or null when its text is gone. */
export function resolveAnchor(root: Element, anchor: string, norm: NormalisedText = normaliseRoot(root)): Range | null {
  const at = locateAnchor(norm.text, anchor);
  return at ? rangeOf(norm, at[0], at[1]) : null;
}

/** The editor's text while one is mounted, else the rendered memo. */
export function contentRootIn(host: Element): HTMLElement | null {
  return host.querySelector<HTMLElement>(".cm-content") ?? host.querySelector<HTMLElement>("[data-memo-content-root]");
}
