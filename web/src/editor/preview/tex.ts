// TeX to HTML for every formula the editor draws, inline or in a block preview. KaTeX runs without `trust`,
// so \href, \url, \htmlClass and the like cannot add live links or attributes; its output still goes through
// the sanitiser before it is written with innerHTML, so that no KaTeX fault or option can put script in the
// page. Errors come back as text.

import DOMPurify from "dompurify";
import katex from "katex";
import "katex/dist/katex.min.css";

const cache = new Map<string, string>();

/** TeX to sanitised HTML, never thrown; cached by source, since typing re-renders the same formulas. */
export function renderTex(tex: string, displayMode: boolean): string {
  const key = (displayMode ? "D" : "I") + tex;
  let html = cache.get(key);
  if (html === undefined) {
    html = DOMPurify.sanitize(typeset(tex, displayMode), { USE_PROFILES: { html: true, mathMl: true, svg: true } });
    if (cache.size > 512) cache.clear();
    cache.set(key, html);
  }
  return html;
}

function typeset(tex: string, displayMode: boolean): string {
  try {
    return katex.renderToString(tex, { displayMode, throwOnError: false, strict: "ignore", trust: false });
  } catch (err) {
    // Also what a formula nested too deep for KaTeX's recursion comes to.
    const message = err instanceof Error ? err.message : String(err);
    return `<span class="cm-md-math-error">${escapeHtml(message)}</span>`;
  }
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}
