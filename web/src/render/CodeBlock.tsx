// Code blocks: highlighted code with a copy button, and Mermaid diagrams. Both libraries load on first
// use only; a memo without code or diagrams never fetches them.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import DOMPurify from "dompurify";
import { inShell, invoke } from "../platform/bridge";
import { loadOnce } from "../util/load";
import { isDarkThemeKey, useResolvedThemeKey } from "./context";

const loadHighlighter = loadOnce(() =>
  import("highlight.js").then(
    (m) => m.default,
    (e: unknown) => {
      console.error("Failed to load highlight.js:", e);
      throw e;
    },
  ),
);

const themeLoaders = {
  light: () => import("highlight.js/styles/github.css?inline"),
  dark: () => import("highlight.js/styles/github-dark.css?inline"),
};

let insertedTheme: "light" | "dark" | null = null;
async function ensureHighlightTheme(variant: "light" | "dark"): Promise<void> {
  if (insertedTheme === variant && document.querySelector("style[data-hljs-theme]")) return;
  insertedTheme = variant;
  try {
    const css = (await themeLoaders[variant]()).default;
    if (insertedTheme !== variant) return;
    document.querySelectorAll("style[data-hljs-theme]").forEach((n) => n.remove());
    const style = document.createElement("style");
    style.setAttribute("data-hljs-theme", variant);
    style.textContent = css;
    document.head.appendChild(style);
  } catch (e) {
    console.error(`Failed to load highlight.js ${variant} theme:`, e);
    insertedTheme = null;
  }
}

export function CodeBlock({ language, code }: { language: string; code: string }) {
  const { t } = useTranslation();
  const themeKey = useResolvedThemeKey();
  const [html, setHtml] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    let live = true;
    void ensureHighlightTheme(isDarkThemeKey(themeKey) ? "dark" : "light");
    if (!language) return;
    loadHighlighter().then(
      (hljs) => {
        if (!live || !hljs.getLanguage(language)) return;
        // the highlighter escapes the code itself and adds only its own spans
        setHtml(DOMPurify.sanitize(hljs.highlight(code, { language, ignoreIllegals: true }).value));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [language, code, themeKey]);

  useEffect(() => {
    if (!copied) return;
    const id = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(id);
  }, [copied]);

  const copy = async () => {
    try {
      await copyText(code);
      setCopied(true);
    } catch (e) {
      console.error("Failed to copy code", e);
    }
  };

  return (
    <div className="memo-code-block" data-language={language || "text"}>
      <div className="memo-code-header">
        <span className="memo-code-language">{language || "text"}</span>
        <button type="button" className="memo-code-copy" aria-label={t("common.copy-code")} onClick={copy}>
          {copied ? t("common.copied") : t("common.copy-code")}
        </button>
      </div>
      <pre className="memo-code-pre">
        {html !== null ? (
          <code className={`hljs language-${language}`} dangerouslySetInnerHTML={{ __html: html }} />
        ) : (
          <code className={language ? `language-${language}` : undefined}>{code}</code>
        )}
      </pre>
    </div>
  );
}

/**
 * Puts text on the clipboard: through the shell inside it (a menu choice reaches the page without the user
 * gesture WebKit's clipboard wants), else the async clipboard where the page may use it, else the copy command.
 */
export async function copyText(text: string): Promise<void> {
  if (inShell()) {
    await invoke("copy_text", { text });
    return;
  }
  if (window.isSecureContext && navigator.clipboard) await navigator.clipboard.writeText(text);
  else fallbackCopy(text);
}

function fallbackCopy(text: string): void {
  const area = document.createElement("textarea");
  area.value = text;
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  const ok = document.execCommand("copy");
  area.remove();
  if (!ok) throw new Error("copy command refused");
}

// ---------------------------------------------------------------------------------------------
// Diagrams

/** Mermaid, for the reading view and the editor's previews alike. */
export const loadMermaid = loadOnce(() => import("mermaid").then((m) => m.default));

let mermaidQueue: Promise<unknown> = Promise.resolve();

const MERMAID_SECURE_KEYS = [
  "secure",
  "securityLevel",
  "startOnLoad",
  "maxTextSize",
  "suppressErrorRendering",
  "maxEdges",
  "themeCSS",
  "themeVariables",
  "fontFamily",
  "altFontFamily",
  // a directive may not switch HTML labels back on
  "htmlLabels",
] as const;

/**
 * The diagram's SVG with anything active removed (strict mode already escapes labels). Its style sheet
 * stays, since the drawing needs it, but may not fetch anything: diagram directives can add CSS.
 */
export function sanitizeDiagramSvg(svg: string): string {
  const clean = DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ["foreignObject"],
    FORBID_TAGS: ["script", "iframe", "object", "embed", "use", "image", "feImage"],
    FORBID_ATTR: ["xlink:href", "href"],
    RETURN_DOM_FRAGMENT: true,
  }) as DocumentFragment;
  clean.querySelectorAll("style").forEach((style) => {
    style.textContent = (style.textContent ?? "").replace(/@import[^;]*;?/gi, "").replace(/url\s*\([^)]*\)/gi, "none");
  });
  clean.querySelectorAll("[style]").forEach((el) => {
    const v = el.getAttribute("style") ?? "";
    if (/url\s*\(|expression\s*\(/i.test(v)) el.removeAttribute("style");
  });
  const box = document.createElement("div");
  box.appendChild(clean);
  return box.innerHTML;
}

export function MermaidDiagram({ code }: { code: string }) {
  const themeKey = useResolvedThemeKey();
  const [svg, setSvg] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const seq = useRef(0);

  useEffect(() => {
    const mine = ++seq.current;
    const theme = isDarkThemeKey(themeKey) ? "dark" : "default";
    // renders share the library's global configuration, so they run one at a time
    mermaidQueue = mermaidQueue.then(async () => {
      try {
        const mermaid = await loadMermaid();
        mermaid.initialize({
          startOnLoad: false,
          theme,
          securityLevel: "strict",
          fontFamily: "inherit",
          suppressErrorRendering: true,
          // labels as SVG text: HTML labels would need foreign objects, which the SVG sanitiser drops
          htmlLabels: false,
          flowchart: { htmlLabels: false },
          // diagram directives may not bring their own CSS: it is applied while the diagram is measured
          secure: [...MERMAID_SECURE_KEYS],
        });
        const id = `mermaid-${Math.random().toString(36).slice(2, 10)}`;
        const out = await mermaid.render(id, code).finally(() => document.getElementById(`d${id}`)?.remove());
        if (seq.current !== mine) return;
        setSvg(sanitizeDiagramSvg(out.svg));
        setError(null);
      } catch (e) {
        console.error("Failed to render mermaid diagram:", e);
        if (seq.current !== mine) return;
        setSvg(null);
        setError(e instanceof Error && e.message ? e.message : "Failed to render diagram");
      }
    });
  }, [code, themeKey]);

  if (error !== null) {
    return (
      <div className="memo-mermaid-error">
        <div className="memo-mermaid-error-message">Mermaid Error: {error}</div>
        <pre className="memo-code-pre">
          <code>{code}</code>
        </pre>
      </div>
    );
  }
  if (svg === null) {
    return (
      <pre className="memo-code-pre memo-mermaid-pending">
        <code>{code}</code>
      </pre>
    );
  }
  return <div className="mermaid-diagram" dangerouslySetInnerHTML={{ __html: svg }} />;
}
