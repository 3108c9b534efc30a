// How deep memo HTML may nest. Parsers pay for depth (the HTML parser walks its stack of open elements on
// every tag), so raw HTML opened beyond the limit is shown as text, in the reading view and the editor alike.

/** Raw HTML elements opened beyond this depth are shown as text. */
export const MAX_HTML_DEPTH = 64;

const VOID_ELEMENTS = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"]);
// No "<" inside a tag: keeps the scan linear on text full of unclosed tags.
export const TAG_RE = /<(\/?)([A-Za-z][A-Za-z0-9-]*)([^<>]*)>/g;

export const isVoidTag = (name: string, rest: string) => VOID_ELEMENTS.has(name.toLowerCase()) || /\/\s*$/.test(rest);

/** Open elements and tags escaped so far; one per text, carried across its pieces. */
export interface HtmlDepthState {
  depth: number;
  escaped: number;
}

/**
 * `html` with the open tags beyond MAX_HTML_DEPTH escaped, and as many of the close tags that follow, so
 * parsing it never builds a tree deeper than that.
 */
export function escapeDeepTags(html: string, state: HtmlDepthState = { depth: 0, escaped: 0 }): string {
  if (!html.includes("<")) return html;
  return html.replace(TAG_RE, (tag, close: string, name: string, rest: string) => {
    if (isVoidTag(name, rest)) return tag;
    if (close) {
      if (state.escaped > 0) {
        state.escaped--;
        return `&lt;${tag.slice(1)}`;
      }
      state.depth = Math.max(0, state.depth - 1);
      return tag;
    }
    if (state.depth >= MAX_HTML_DEPTH) {
      state.escaped++;
      return `&lt;${tag.slice(1)}`;
    }
    state.depth++;
    return tag;
  });
}
