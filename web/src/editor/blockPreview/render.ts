// Formula and diagram rendering for the previews. Both outputs go through a sanitiser before they reach
// the page (formulas through the one every formula of the editor takes, see ../preview/tex.ts); Mermaid runs
// in its strict security level and is loaded only when the first diagram is drawn.

import { loadMermaid, sanitizeDiagramSvg } from "../../render/CodeBlock";
export { renderTex } from "../preview/tex";

export function isDiagramLanguage(word: string): boolean {
  const w = word.toLowerCase();
  return w === "mermaid" || w === "mindmap";
}

let renderSeq = 0;
let queue: Promise<unknown> = Promise.resolve();

/** Diagram source to sanitised SVG markup; rejects for an invalid source. */
export function renderDiagram(source: string, theme: "dark" | "default"): Promise<string> {
  // Mermaid keeps global configuration, so renders run one at a time.
  const job = queue.then(async () => {
    const mermaid = await loadMermaid();
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      theme,
      // Labels as SVG text: HTML labels would need foreignObject, which the sanitiser does not let through.
      htmlLabels: false,
      flowchart: { htmlLabels: false },
      suppressErrorRendering: true,
      // Diagram directives may not change these (nor bring style sheets of their own).
      secure: ["secure", "securityLevel", "startOnLoad", "maxTextSize", "suppressErrorRendering", "maxEdges", "themeCSS", "themeVariables", "fontFamily", "altFontFamily", "htmlLabels"],
    });
    const id = `qv-diagram-${++renderSeq}`;
    try {
      const { svg } = await mermaid.render(id, source);
      return sanitizeDiagramSvg(svg);
    } finally {
      document.getElementById(id)?.remove();
      document.getElementById(`d${id}`)?.remove();
    }
  });
  queue = job.catch(() => undefined);
  return job;
}
