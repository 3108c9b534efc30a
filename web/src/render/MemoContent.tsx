// The read-only view of a memo's text: runs the renderer, maps its elements to live components, folds long
// content, and shows tag rows and the collapsed-tasks bar.

import { Component, createContext, memo, startTransition, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ComponentProps, type ReactNode } from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import { toJsxRuntime, type Components } from "hast-util-to-jsx-runtime";
import { toText } from "hast-util-to-text";
import type { Element, ElementContent, Root } from "hast";
import { useTranslation } from "react-i18next";
import { Link, useInRouterContext, useNavigate } from "react-router";
import type { Attachment } from "@quorvale/proto";
import { marksAiGenerated, parseFrontmatter, stripImageUrlWidth, widthOfImageUrl } from "../format";
import { taskCounts } from "../tasks";
import { hasRenderedTree, renderMemoTree, type PipelineOptions } from "./pipeline";
import { lateModulesVersion, subscribeLateModules } from "./lateModule";
import { BlockBacklinksContext, DeferredRenderContext, EmbedContext, useMemoViewContext, useRenderSettings } from "./context";
import { CodeBlock, MermaidDiagram } from "./CodeBlock";
import { BlockBacklinksRow, MemoEmbed, MutedText, TaskCheckbox, TaskChip, TitleLink, WikiLink } from "./nodes";
import { useAuthorisedUrl } from "./blob";
import { FootnoteSheet, footnoteItems, useNarrowWindow } from "./FootnoteSheet";
import { AudioPlayer } from "./media/AudioPlayer";
import { FileCard } from "./media/FileCard";
import { InlineVideo, PlatformVideo, VideoLinkCard } from "./media/VideoPlayers";
import {
  collectContentTags,
  findRenderedElement,
  foldMetrics,
  foldedStyle,
  hideTagOnlyLines as dropTagOnlyLines,
  isTasksCollapsed,
  setTasksCollapsed,
  subscribeCollapsedTasks,
} from "./contentHelpers";
import { ID_PREFIX } from "./htmlPasses";
import "./memo-content.css";
import { whenIdle } from "../util/idle";

export { collectContentTags };

export interface MemoContentProps {
  content: string;
  memoName?: string;
  className?: string;
  contentClassName?: string;
  onClick?: (e: React.MouseEvent) => void;
  onDoubleClick?: (e: React.MouseEvent) => void;
  compact?: boolean;
  onOpenFull?: () => void;
  inlineImages?: boolean;
  embeds?: boolean;
  showProperties?: boolean;
  frontmatterSource?: boolean;
  footnoteSheet?: boolean;
  hideTagOnlyLines?: boolean;
  foldedTagRow?: boolean;
  highlightQuery?: string;
  attachments?: Attachment[];
  hiddenInlineAudioNames?: string[];
  articleUrl?: string;
  unavailableImageUrls?: string[];
  lazyImages?: boolean;
  titleInHeader?: boolean;
  quoteColors?: string[];
  /** Inside a link preview: links are plain, no nested previews. */
  inPreview?: boolean;
}

const classesOf = (el: Element): string[] => {
  const c = el.properties?.className;
  return Array.isArray(c) ? c.map(String) : typeof c === "string" ? (c as string).split(/\s+/) : [];
};

function textWithoutChips(node: Element): string {
  const clone: Element = {
    ...node,
    children: node.children.filter(
      (c) => !(c.type === "element" && (c.tagName === "ul" || c.tagName === "ol" || classesOf(c).includes("task-meta") || c.tagName === "input")),
    ) as ElementContent[],
  };
  return toText(clone).replace(/\s+/g, " ").trim();
}

/** Numbers the task items in document order and gives each checkbox its accessible label. */
function numberTasks(tree: Root): void {
  let index = 0;
  const visit = (node: Root | Element) => {
    for (const child of node.children) {
      if (child.type !== "element") continue;
      if (child.tagName === "li" && classesOf(child).includes("task-list-item")) {
        const i = index++;
        child.properties.dataTaskIndex = String(i);
        const holder = child.children.find((c) => c.type === "element" && c.tagName === "p") as Element | undefined;
        const input = (holder ?? child).children.find((c) => c.type === "element" && c.tagName === "input") as Element | undefined;
        if (input) {
          const text = textWithoutChips(holder ?? child);
          input.properties.dataTaskIndex = String(i);
          input.properties.ariaLabel = text.length > 120 ? `${text.slice(0, 120)}…` : text;
        }
      }
      visit(child);
    }
  };
  visit(tree);
}

const EXTERNAL_DOMAIN = /^(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,63}(?::\d+)?(?:[/?#]\S*)?$/i;

export function externalAddress(href: string): string | null {
  if (/^https?:\/\//i.test(href)) return href;
  if (EXTERNAL_DOMAIN.test(href)) return `https://${href}`;
  return null;
}

export type LinkTarget = { kind: "external"; href: string } | { kind: "route"; href: string } | { kind: "fragment"; href: string } | { kind: "none" };

/**
 * Where a link of memo content may lead. The sanitiser leaves an empty address where it dropped an
 * unsafe one; that, and every address that would load another document into the application's window
 * (a relative path, "//host"), is no link at all. Routes of the app are followed inside it.
 */
export function linkTarget(href: string): LinkTarget {
  const h = href.trim();
  if (!h) return { kind: "none" };
  const external = externalAddress(h);
  if (external) return { kind: "external", href: external };
  if (/^(?:mailto|xmpp|irc|ircs):/i.test(h)) return { kind: "external", href: h };
  if (h.startsWith("#")) return { kind: "fragment", href: h };
  if (h.startsWith("/") && !h.startsWith("//") && !h.includes("\\")) return { kind: "route", href: h };
  return { kind: "none" };
}

function RouteLink({ href, children, className }: { href: string; children?: ReactNode; className?: string }) {
  const inRouter = useInRouterContext();
  if (!inRouter) return <a className={className}>{children}</a>;
  return (
    <Link to={href} className={className} onClick={(e) => e.stopPropagation()}>
      {children}
    </Link>
  );
}

/** A body that fails to render shows its source as text; the rest of the window stays. */
class ContentBoundary extends Component<{ source: string; children?: ReactNode }, { failedFor: string | null }> {
  override state = { failedFor: null as string | null };
  static getDerivedStateFromError() {
    return { failedFor: "" };
  }
  override componentDidCatch(error: unknown) {
    console.error("Memo content failed to render; showing the source:", error);
    this.setState({ failedFor: this.props.source });
  }
  override componentDidUpdate(prev: { source: string }) {
    if (prev.source !== this.props.source && this.state.failedFor !== null) this.setState({ failedFor: null });
  }
  override render() {
    if (this.state.failedFor !== null) return <p className="memo-source-fallback">{this.props.source}</p>;
    return this.props.children;
  }
}

function flash(el: globalThis.Element, timers: Map<HTMLElement, number>) {
  const node = el as HTMLElement;
  const reduce = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
  node.scrollIntoView({ block: "center", behavior: reduce ? "auto" : "smooth" });
  const old = timers.get(node);
  if (old) clearTimeout(old);
  node.classList.add("is-flash");
  timers.set(
    node,
    window.setTimeout(() => {
      node.classList.remove("is-flash");
      timers.delete(node);
    }, 1600),
  );
}

function MemoImage({ src, alt, unavailable, lazy }: { src: string; alt?: string; unavailable: boolean; lazy?: boolean }) {
  const { t } = useTranslation();
  const width = widthOfImageUrl(src);
  const address = stripImageUrlWidth(src);
  const { url, failed } = useAuthorisedUrl(unavailable ? undefined : address);
  const [errored, setErrored] = useState(false);
  const inline = /\/file\/attachments\/[^/]+\/image/.test(address);
  if (unavailable || failed || errored) {
    return (
      <span className="memo-image-fallback" role="status">
        {t("memo.image-load-failed")}
        {!unavailable && (
          <button type="button" onClick={(e) => jumpToAttachments(e.currentTarget)}>
            {t("memo.view-in-attachments")}
          </button>
        )}
      </span>
    );
  }
  const style = width ? { display: "block", width: `${width}%`, marginInline: "auto" } : inline ? { display: "block", marginInline: "auto" } : undefined;
  return (
    <img
      src={url}
      alt={alt ?? ""}
      style={style}
      data-inline-image={inline ? "" : undefined}
      referrerPolicy="no-referrer"
      loading={lazy ? "lazy" : undefined}
      decoding={lazy ? "async" : undefined}
      onError={() => setErrored(true)}
    />
  );
}

function jumpToAttachments(from: HTMLElement) {
  const body = from.closest("[data-memo-body]") ?? document;
  const tray = body.querySelector("[data-attachment-tray]") ?? body.querySelector("[data-attachments-block]");
  if (!tray) return;
  tray.scrollIntoView({ behavior: "smooth", block: "nearest" });
  tray.classList.add("attachment-jump-flash");
  setTimeout(() => tray.classList.remove("attachment-jump-flash"), 1200);
}

// The typography variables change rarely; read them once per frame at most.
let rootNumbers: { at: number; size: number; lineHeight: number } | null = null;
function rootTypography(): { size: number; lineHeight: number } {
  const now = performance.now();
  if (!rootNumbers || now - rootNumbers.at > 16) {
    const cs = getComputedStyle(document.documentElement);
    const num = (name: string) => {
      const v = parseFloat(cs.getPropertyValue(name));
      return Number.isFinite(v) ? v : 0;
    };
    rootNumbers = { at: now, size: num("--memo-font-size"), lineHeight: num("--memo-line-height") };
  }
  return rootNumbers;
}

/** Folding of long content in list cards (also the voice paper's). */
export function useFold(enabled: boolean, ref: React.RefObject<HTMLDivElement | null>) {
  const [folded, setFolded] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [style, setStyle] = useState<React.CSSProperties | undefined>();
  useLayoutEffect(() => {
    if (!enabled || !ref.current) return;
    const el = ref.current;
    const measure = () => {
      const root = rootTypography();
      const m = foldMetrics(root.size, root.lineHeight, window.innerWidth, window.innerHeight);
      const height = Math.max(el.scrollHeight, el.getBoundingClientRect().height);
      if (height > m.threshold) {
        const lh = parseFloat(getComputedStyle(el).lineHeight);
        const s = foldedStyle(m.threshold, lh, m.pitch);
        setStyle({ maxHeight: s.maxHeight, overflow: "hidden", maskImage: s.mask, WebkitMaskImage: s.mask });
        // folding never undoes itself
        setFolded(true);
      }
    };
    // the size observer reports once laid out, without forcing a layout of its own
    if (typeof ResizeObserver === "undefined") {
      measure();
      return;
    }
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [enabled, ref]);
  return { folded: enabled && folded, expanded, setExpanded, style: enabled && folded && !expanded ? style : undefined };
}

/** False until an idle moment after mount when `defer` is set (then true for good); true at once otherwise. */
function useDeferredReady(defer: boolean): boolean {
  const [ready, setReady] = useState(!defer);
  useEffect(() => {
    if (ready) return;
    return whenIdle(() => startTransition(() => setReady(true)), 300);
  }, [ready]);
  return ready;
}

function MemoContentImpl(props: MemoContentProps) {
  const { t } = useTranslation();
  const settings = useRenderSettings();
  const card = useMemoViewContext();
  const embed = useContext(EmbedContext);
  const backlinks = useContext(BlockBacklinksContext);
  const rootRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const flashTimers = useRef(new Map<HTMLElement, number>());
  const memoName = props.memoName ?? card?.memo?.name;
  const isEmbed = !!props.embeds || embed.depth > 0;
  const fold = useFold(!!props.compact, contentRef);

  useEffect(() => {
    const timers = flashTimers.current;
    return () => timers.forEach((id) => clearTimeout(id));
  }, []);

  const front = useMemo(() => parseFrontmatter(props.content ?? ""), [props.content]);
  const useBody = front.kind === "ok" && !props.frontmatterSource;

  const { text, foldedTags } = useMemo(() => {
    let body = useBody ? front.body : (props.content ?? "");
    if (props.hideTagOnlyLines) body = dropTagOnlyLines(body);
    if (props.foldedTagRow && fold.folded && !fold.expanded) {
      const c = collectContentTags(body);
      return { text: c.body, foldedTags: c.tags };
    }
    return { text: body, foldedTags: [] as string[] };
  }, [front, useBody, props.content, props.hideTagOnlyLines, props.foldedTagRow, fold.folded, fold.expanded]);

  const anchors = useMemo(() => (isEmbed ? [] : [...backlinks.keys()]), [isEmbed, backlinks]);
  const inlineMedia = !!props.inlineImages;
  const embeds = !!(props.embeds || props.showProperties);
  const pipelineOptions = useMemo<PipelineOptions>(
    () => ({ inlineMedia, embeds, paragraphSpacing: settings.paragraphSpacing, highlightQuery: props.highlightQuery, backlinkAnchors: anchors }),
    [inlineMedia, embeds, settings.paragraphSpacing, props.highlightQuery, anchors],
  );
  const ready = useDeferredReady(useContext(DeferredRenderContext) && !hasRenderedTree(text, pipelineOptions));
  // A memo drawn while the typesetter or the HTML parser was loading is drawn again once it arrives
  // (the finished trees of other memos come from the cache).
  const lateParts = useSyncExternalStore(subscribeLateModules, lateModulesVersion);
  const tree = useMemo(() => {
    if (!ready) return null;
    const root = renderMemoTree(text, pipelineOptions);
    numberTasks(root);
    return root;
  }, [ready, text, pipelineOptions, lateParts]);

  const collapsedSet = useSyncExternalStore(subscribeCollapsedTasks, () => (memoName ? isTasksCollapsed(memoName) : false));
  const completed = useMemo(() => (collapsedSet ? taskCounts(props.content ?? "").completed : 0), [collapsedSet, props.content]);
  const tasksCollapsed = collapsedSet && completed > 0;

  const interactiveFootnotes = !!props.showProperties && !props.frontmatterSource;
  const scrollToId = useCallback((hash: string) => {
    const root = contentRef.current;
    if (!root) return;
    const el = findRenderedElement(root, ID_PREFIX + hash);
    if (el) flash(el, flashTimers.current);
  }, []);

  // Narrow screens read footnotes in a sheet; widening the window drops it.
  const narrow = useNarrowWindow(!!props.footnoteSheet);
  const sheetActive = !!props.footnoteSheet && narrow && interactiveFootnotes;
  const notes = useMemo(() => (sheetActive ? footnoteItems(tree) : []), [sheetActive, tree]);
  const [sheet, setSheet] = useState<{ index: number; from: HTMLElement | null } | null>(null);
  useEffect(() => {
    if (!sheetActive) setSheet(null);
  }, [sheetActive]);
  const openFootnote = useMemo(
    () =>
      sheetActive
        ? (target: string, from: HTMLElement) => {
            const i = notes.findIndex((n) => n.id === target || n.id === ID_PREFIX + target || ID_PREFIX + n.id === target);
            if (i < 0) return false;
            setSheet({ index: i, from });
            return true;
          }
        : undefined,
    [sheetActive, notes],
  );
  const closeSheet = useCallback(() => {
    sheet?.from?.focus();
    setSheet(null);
  }, [sheet]);

  const components = useMemo(
    () => buildComponents({ t, props, interactiveFootnotes, scrollToId, openFootnote, openExternal: settings.openExternal }),
    [t, props, interactiveFootnotes, scrollToId, openFootnote, settings.openExternal],
  );

  const rendered = useMemo(
    () =>
      tree ? (
        (toJsxRuntime(tree, { Fragment, jsx, jsxs, components, passKeys: true, passNode: true, ignoreInvalidStyle: true }) as ReactNode)
      ) : (
        // The source holds the row's place, out of sight, until the rendered content is ready: shown, it
        // would flash raw Markdown (table pipes, link ids) before the card.
        <p className="memo-content-pending whitespace-pre-line" aria-hidden="true">
          {text.slice(0, 600)}
        </p>
      ),
    [tree, components, text],
  );

  const strip = props.showProperties && front.kind === "ok" && !props.frontmatterSource ? <PropertyStrip entries={front.entries} /> : null;
  // the notice labels text the properties mark as written by AI
  const aiGenerated = marksAiGenerated(front);
  const quoteCounter = { n: 0 };

  return (
    <div
      ref={rootRef}
      className={["memo-content", props.className, tasksCollapsed ? "memo-tasks-collapsed" : ""].filter(Boolean).join(" ")}
      data-memo-external-title={props.titleInHeader ? "" : undefined}
    >
      {strip}
      <QuoteCounterContext.Provider value={{ counter: quoteCounter, colors: props.quoteColors }}>
        <div
          ref={contentRef}
          data-memo-content-root=""
          className={["memo-markdown", props.contentClassName, fold.style ? "memo-content-folded" : ""].filter(Boolean).join(" ")}
          style={fold.style}
          onMouseUp={props.onClick}
          onDoubleClick={props.onDoubleClick}
        >
          <ContentBoundary source={text}>{rendered}</ContentBoundary>
        </div>
      </QuoteCounterContext.Provider>
      {aiGenerated && (
        <p className="memo-ai-notice" data-testid="ai-notice">
          <span aria-hidden="true">✦</span> {t("ai.notice.generated")}
        </p>
      )}
      {foldedTags.length > 0 && <FoldedTagRow tags={foldedTags} />}
      {fold.folded && (
        <button
          type="button"
          className="memo-fold-toggle"
          onClick={() => (props.onOpenFull ? props.onOpenFull() : fold.setExpanded((v) => !v))}
        >
          {fold.expanded ? `${t("memo.show-less")} ▴` : `${t("memo.show-more")} ▾`}
        </button>
      )}
      {sheet && notes.length > 0 && <FootnoteSheet items={notes} index={sheet.index} onIndex={(index) => setSheet((s) => (s ? { ...s, index } : s))} onClose={closeSheet} />}
      {tasksCollapsed && memoName && (
        <button
          type="button"
          className="memo-collapsed-tasks-bar"
          onClick={(e) => {
            e.stopPropagation();
            setTasksCollapsed(memoName, false);
          }}
        >
          {t("memo.completed-tasks-collapsed", { count: completed })}
        </button>
      )}
    </div>
  );
}

const QuoteCounterContext = createContext<{ counter: { n: number }; colors?: string[] }>({ counter: { n: 0 } });

function Quote({ children }: { children?: ReactNode }) {
  const { counter, colors } = useContext(QuoteCounterContext);
  const [index] = useState(() => counter.n++);
  const color = colors?.[index];
  return (
    <blockquote className="memo-quote" style={color ? { borderLeft: `3px solid ${color}` } : undefined}>
      <div className="memo-quote-body">{children}</div>
    </blockquote>
  );
}

function TagButton({ tag, pressed, onApply }: { tag: string; pressed: boolean; onApply: (tag: string) => void }) {
  return (
    <button
      type="button"
      className="memo-tag memo-tag-chip"
      data-tag={tag}
      aria-pressed={pressed}
      onClick={(e) => {
        e.stopPropagation();
        onApply(tag);
      }}
    >
      #{tag}
    </button>
  );
}

/** Outside the list pages a tag leads home, filtered by it. */
function HomeTagButton({ tag }: { tag: string }) {
  const navigate = useNavigate();
  return (
    <TagButton
      tag={tag}
      pressed={false}
      onApply={(t) => navigate(`/?${new URLSearchParams({ filter: `tagSearch:${encodeURIComponent(t)}` })}`)}
    />
  );
}

/** A tag chip: on list pages it toggles the list's tag filter. */
function TagChip({ tag }: { tag: string }) {
  const settings = useRenderSettings();
  const inRouter = useInRouterContext();
  if (settings.tagFilter) return <TagButton tag={tag} pressed={settings.tagFilter.active(tag)} onApply={settings.tagFilter.apply} />;
  if (inRouter) return <HomeTagButton tag={tag} />;
  return <span className="memo-tag">#{tag}</span>;
}

export function FoldedTagRow({ tags }: { tags: string[] }) {
  return (
    <div className="memo-tag-row">
      {tags.map((tag) => (
        <TagChip key={tag} tag={tag} />
      ))}
    </div>
  );
}

function PropertyStrip({ entries }: { entries: ReturnType<typeof parseFrontmatter>["entries"] }) {
  const { t } = useTranslation();
  const tagsEntry = entries.find((e) => e.key === "tags" && e.known && e.editable && e.form !== "multiline" && e.form !== "duplicate");
  const raw = tagsEntry ? (Array.isArray(tagsEntry.value) ? tagsEntry.value : tagsEntry.value.split(",")) : [];
  const tags = [...new Set(raw.map((s) => s.trim()).filter(Boolean))];
  const source = entries.find((e) => e.key === "source");
  const created = entries.find((e) => e.key === "created");
  const sourceText = source ? String(source.value).trim() : "";
  const createdText = created ? String(created.value).trim() : "";
  if (!tags.length && !sourceText && !createdText) return null;
  return (
    <div className="memo-property-strip">
      {tags.map((tag) => (
        <span key={tag} className="memo-property-chip">
          #{tag}
        </span>
      ))}
      {sourceText && <span className="memo-property-chip">{t("memo.property-source", { source: sourceText })}</span>}
      {createdText && <span className="memo-property-chip">{createdText}</span>}
    </div>
  );
}

interface BuildArgs {
  t: (k: string, o?: Record<string, unknown>) => string;
  props: MemoContentProps;
  interactiveFootnotes: boolean;
  scrollToId: (hash: string) => void;
  /** Opens the footnote sheet at a definition; false when it does not apply. */
  openFootnote?: (target: string, from: HTMLElement) => boolean;
  openExternal?: (url: string) => void;
}

type El<T extends keyof React.JSX.IntrinsicElements> = ComponentProps<T> & { node?: Element };

// Indentation deeper than this is drawn at this depth, so a memo cannot push its text out of view.
const MAX_INDENT = 16;

function buildComponents({ t, props, interactiveFootnotes, scrollToId, openFootnote, openExternal }: BuildArgs): Components {
  const unavailable = new Set(props.unavailableImageUrls ?? []);
  const hiddenAudio = new Set(props.hiddenInlineAudioNames ?? []);
  const byName = new Map((props.attachments ?? []).map((a) => [a.name, a]));
  const attachmentNamed = (name: string) => (name ? byName.get(name) : undefined);
  const heading = (Tag: "h1" | "h2" | "h3" | "h4" | "h5" | "h6") =>
    function Heading({ node: _node, ...rest }: El<typeof Tag>) {
      if (Tag === "h2" && rest.id === `${ID_PREFIX}footnote-label`) return null;
      return <Tag {...rest} style={{ fontSize: `var(--md-${Tag}-size)` }} />;
    };
  return {
    h1: heading("h1"),
    h2: heading("h2"),
    h3: heading("h3"),
    h4: heading("h4"),
    h5: heading("h5"),
    h6: heading("h6"),
    p({ node: _node, ...rest }: El<"p">) {
      const indent = Math.min(MAX_INDENT, Number((rest as Record<string, unknown>)["data-indent"] ?? 0) || 0);
      return <p {...rest} style={indent > 0 ? { paddingLeft: `${indent * 2}em` } : undefined} />;
    },
    blockquote({ children }: El<"blockquote">) {
      return <Quote>{children}</Quote>;
    },
    a({ node, href = "", children, ...rest }: El<"a">) {
      const p = node?.properties ?? {};
      if (p.dataFootnoteRef !== undefined) {
        const target = href.replace(/^#/, "");
        if (!interactiveFootnotes) return <span className="memo-footnote-ref" id={rest.id}>{children}</span>;
        return (
          <button
            type="button"
            id={rest.id}
            className="memo-footnote-ref"
            aria-label={t("memo.footnote-open", { ordinal: toText(node!) })}
            onClick={(e) => {
              e.stopPropagation();
              if (!openFootnote?.(target, e.currentTarget)) scrollToId(target);
            }}
          >
            {children}
          </button>
        );
      }
      if (p.dataFootnoteBackref !== undefined) {
        return (
          <a
            href={href}
            className="memo-footnote-backref"
            onClick={(e) => {
              e.preventDefault();
              scrollToId(href.replace(/^#/, ""));
            }}
          >
            {children}
          </a>
        );
      }
      const target = linkTarget(String(href ?? ""));
      if (target.kind === "external") {
        const external = target.href;
        return (
          <a
            {...rest}
            href={external}
            target="_blank"
            rel="noopener noreferrer"
            onClick={(e) => {
              e.stopPropagation();
              const opener = openExternal;
              if (opener) {
                e.preventDefault();
                opener(external);
              }
            }}
          >
            {children}
          </a>
        );
      }
      if (target.kind === "route") return <RouteLink href={target.href} className={rest.className}>{children}</RouteLink>;
      if (target.kind === "fragment") {
        return (
          <a {...rest} href={target.href}>
            {children}
          </a>
        );
      }
      // no safe address: an anchor without one goes nowhere
      return <a className={rest.className}>{children}</a>;
    },
    img({ node: _node, src = "", alt }: El<"img">) {
      return <MemoImage src={String(src)} alt={alt} unavailable={unavailable.has(String(src))} lazy={props.lazyImages} />;
    },
    pre({ node }: El<"pre">) {
      const code = node?.children.find((c) => c.type === "element" && c.tagName === "code") as Element | undefined;
      const lang = code ? (classesOf(code).find((c) => c.startsWith("language-"))?.slice("language-".length) ?? "") : "";
      const text = code ? toText(code, { whitespace: "pre" }).replace(/\n$/, "") : "";
      if (lang === "mermaid" || lang === "mindmap") return <MermaidDiagram code={text} />;
      return <CodeBlock language={lang} code={text} />;
    },
    section({ node, children, ...rest }: El<"section">) {
      if (node?.properties?.dataFootnotes === undefined) return <section {...rest}>{children}</section>;
      const list = node.children.find((c) => c.type === "element" && c.tagName === "ol") as Element | undefined;
      const count = list ? list.children.filter((c) => c.type === "element" && c.tagName === "li").length : 0;
      return (
        <section className="memo-footnotes" data-footnotes="">
          <div className="memo-footnotes-title">
            {t("memo.footnotes")} · {count}
          </div>
          {children}
        </section>
      );
    },
    li({ node, children, className, ...rest }: El<"li">) {
      const p = node?.properties ?? {};
      const task = classesOf(node!).includes("task-list-item");
      const checked = task && findInput(node!)?.properties?.checked === true;
      return (
        <li {...rest} className={[className, checked ? "task-done" : ""].filter(Boolean).join(" ") || undefined} data-task-index={p.dataTaskIndex as string | undefined}>
          {children}
        </li>
      );
    },
    input({ node }: El<"input">) {
      const p = node?.properties ?? {};
      if (p.type !== "checkbox") return null;
      // only the boxes of the memo's own task items are numbered; others just show their state
      const index = p.dataTaskIndex === undefined ? undefined : Number(p.dataTaskIndex);
      return <TaskCheckbox checked={p.checked === true} taskIndex={index} label={String(p.ariaLabel ?? "")} />;
    },
    span({ node, children, ...rest }: El<"span">) {
      const c = classesOf(node!);
      const p = node?.properties ?? {};
      if (c.includes("wiki-link")) {
        if (props.inPreview) return <span className="wiki-link-plain">{String(p.dataAlias ?? p.dataUid ?? "")}</span>;
        return <WikiLink uid={String(p.dataUid)} anchor={p.dataAnchor as string | undefined} alias={p.dataAlias as string | undefined} Content={MemoContent} />;
      }
      if (c.includes("wiki-link-new")) return <TitleLink title={String(p.dataTitle ?? "")} alias={p.dataAlias as string | undefined} />;
      if (c.includes("wiki-link-draft")) return <MutedText>{children}</MutedText>;
      if (c.includes("memo-tag")) {
        const tag = String(p.dataTag ?? "");
        if (props.inPreview) return <span className="memo-tag">#{tag}</span>;
        return <TagChip tag={tag} />;
      }
      if (c.includes("task-meta")) {
        return <TaskChip classes={c} date={String(p.dataDate ?? "")} rule={p.dataRule as string | undefined} done={p.dataTaskDone === "true"} />;
      }
      return <span {...rest}>{children}</span>;
    },
    div({ node, children, ...rest }: El<"div">) {
      const c = classesOf(node!);
      const p = node?.properties ?? {};
      if (p.dataBlockBacklinks !== undefined) return <BlockBacklinksRow anchor={String(p.dataBlockBacklinks)} />;
      if (c.includes("memo-embed")) {
        if (p.dataKind === "board") return null;
        return <MemoEmbed uid={String(p.dataUid)} anchor={p.dataAnchor as string | undefined} alias={p.dataAlias as string | undefined} Content={MemoContent} />;
      }
      if (c.includes("memo-audio")) {
        const name = String(p.dataAudioName ?? "");
        if (hiddenAudio.has(name)) return null;
        const attachment = attachmentNamed(name);
        return attachment ? <AudioPlayer attachment={attachment} layout="bar" /> : <div className="qv-media-unavailable">{t("memo.audio-unavailable")}</div>;
      }
      if (c.includes("memo-video-link")) {
        return <VideoLinkCard href={String(p.dataVideoHref ?? "")} poster={attachmentNamed(String(p.dataVideoName ?? ""))} />;
      }
      if (c.includes("memo-video")) {
        const duration = Number(p.dataVideoDuration ?? 0);
        return (
          <InlineVideo
            attachment={attachmentNamed(String(p.dataVideoName ?? ""))}
            poster={attachmentNamed(String(p.dataVideoPosterName ?? ""))}
            durationSeconds={Number.isFinite(duration) && duration > 0 ? duration : undefined}
          />
        );
      }
      if (c.includes("memo-file")) return <FileCard attachment={attachmentNamed(String(p.dataFileName ?? ""))} Content={MemoContent} />;
      if (c.includes("memo-platform-video")) {
        const provider = String(p.dataVideoProvider ?? "");
        const external = provider === "wechat" && props.articleUrl ? props.articleUrl : String(p.dataVideoExternalUrl ?? "");
        return <PlatformVideo url={String(p.dataVideoUrl ?? "")} externalUrl={external} title={String(p.dataVideoTitle ?? "")} provider={provider} />;
      }
      return <div {...rest}>{children}</div>;
    },
  } as Components;
}

function findInput(li: Element): Element | undefined {
  for (const c of li.children) {
    if (c.type !== "element") continue;
    if (c.tagName === "input") return c;
    if (c.tagName === "p") {
      const inner = c.children.find((x) => x.type === "element" && x.tagName === "input") as Element | undefined;
      if (inner) return inner;
    }
  }
  return undefined;
}

export const MemoContent = memo(MemoContentImpl);
