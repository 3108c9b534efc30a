// Formula ("$$") and diagram (mermaid, mindmap) blocks are edited as source and previewed beside or below it.

import { foldService, syntaxTree } from "@codemirror/language";
import {
  StateField,
  type EditorState,
  type Extension,
  type Range,
  type StateEffect,
  type Transaction,
} from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type PluginValue,
  type ViewUpdate,
} from "@codemirror/view";
import { readerPreviewFacet, richFacet, uiLabelsFacet } from "../config";
import { labelsSignature, type BlockPreviewLabels, type EditorUiLabels } from "../labels";
import { lineWithStyle, makeCopyButton } from "../preview/widgets";
import { findPreviewBlocks, previewBlocksAfter, type PreviewBlock } from "./detect";
import { Divider } from "./divider";
import { ViewMenu } from "./menu";
import { blockAt, focusCaret, switchMode } from "./mode";
import { renderDiagram, renderTex } from "./render";
import {
  modeOf,
  placementOf,
  previewSettingsField,
  ratioBounds,
  setExtraEffect,
  setModeEffect,
  setNarrowEffect,
  setRatioEffect,
  setReaderFocusedEffect,
  type Placement,
  type ViewMode,
} from "./state";

export { findPreviewBlocks, type PreviewBlock } from "./detect";
export { renderDiagram, renderTex, isDiagramLanguage } from "./render";
export { previewSettingsField, setModeEffect, setRatioEffect, type ViewMode } from "./state";
export { switchMode } from "./mode";

const NARROW_WIDTH = 600;

function resolvedTheme(): "dark" | "default" {
  const id = document.documentElement.getAttribute("data-theme") ?? "";
  return id.endsWith("-dark") ? "dark" : "default";
}

class ReadOnlyPreviewWidget extends WidgetType {
  constructor(
    readonly block: PreviewBlock,
    readonly labels: BlockPreviewLabels,
  ) {
    super();
  }
  override eq(o: ReadOnlyPreviewWidget): boolean {
    return o.block.kind === this.block.kind && o.block.content === this.block.content && o.labels === this.labels;
  }
  toDOM(view: EditorView): HTMLElement {
    const el = document.createElement("div");
    const math = this.block.kind === "math";
    el.className = `cm-md-block-preview ${math ? "cm-md-math-preview" : "cm-md-mermaid-preview"}`;
    el.dataset.kind = this.block.kind;
    el.title = math ? this.labels.mathPreview : this.labels.diagramPreview;
    renderInto(el, this.block, this.labels, { seq: 0 });
    el.addEventListener("click", () => {
      if (view.state.readOnly) return;
      const b = blockAt(view.state, view.posAtDOM(el));
      focusCaret(view, b ? b.caretPos : this.block.caretPos);
    });
    return el;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

/** Renders a block into `target`: formulas at once, diagrams asynchronously (newer renders void older ones). */
function renderInto(
  target: HTMLElement,
  block: PreviewBlock,
  labels: BlockPreviewLabels,
  counter: { seq: number },
  stateHolder: HTMLElement = target,
): void {
  if (block.kind === "math") {
    target.innerHTML = renderTex(block.content, true);
    stateHolder.dataset.previewState = "ready";
    return;
  }
  const seq = ++counter.seq;
  stateHolder.dataset.previewState = "loading";
  renderDiagram(block.content, resolvedTheme()).then(
    (svg) => {
      if (seq !== counter.seq || !target.isConnected) return;
      target.innerHTML = svg;
      stateHolder.dataset.previewState = "ready";
      stateHolder.removeAttribute("title");
    },
    (err: unknown) => {
      if (seq !== counter.seq || !target.isConnected) return;
      target.replaceChildren();
      const msg = document.createElement("div");
      msg.className = "cm-md-block-preview-error";
      msg.textContent = labels.failed;
      target.appendChild(msg);
      stateHolder.dataset.previewState = "error";
      stateHolder.title = err instanceof Error ? err.message : String(err);
    },
  );
}

interface AnchorLook {
  from: number;
  kind: PreviewBlock["kind"];
  mode: ViewMode;
  narrow: boolean;
  lang: string;
  labelsSig: string;
}

class AnchorWidget extends WidgetType {
  constructor(
    readonly block: PreviewBlock,
    readonly look: AnchorLook,
    readonly placement: Placement,
    readonly ratio: number,
    readonly labels: EditorUiLabels,
  ) {
    super();
  }
  /** Same drawing, wherever the block now starts: an edit above a block only moves it. */
  private sameLook(o: AnchorWidget): boolean {
    const a = this.look;
    const b = o.look;
    return (
      a.kind === b.kind &&
      a.mode === b.mode &&
      a.narrow === b.narrow &&
      a.lang === b.lang &&
      a.labelsSig === b.labelsSig
    );
  }
  override eq(o: AnchorWidget): boolean {
    return (
      this.look.from === o.look.from && this.sameLook(o) && o.block.content === this.block.content && o.ratio === this.ratio
    );
  }
  override updateDOM(dom: HTMLElement, _view: EditorView, from?: WidgetType): boolean {
    if (!(from instanceof AnchorWidget) || !this.sameLook(from)) return false;
    const inst = instances.get(dom);
    if (!inst) return false;
    inst.widget = this;
    dom.dataset.from = String(this.block.from);
    if (from.block.content !== this.block.content) inst.render();
    inst.requestLayout();
    return true;
  }
  toDOM(view: EditorView): HTMLElement {
    const inst = new AnchorInstance(view, this);
    instances.set(inst.dom, inst);
    return inst.dom;
  }
  override destroy(dom: HTMLElement): void {
    instances.get(dom)?.destroy();
    instances.delete(dom);
  }
  override get estimatedHeight(): number {
    return 0;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

const instances = new WeakMap<HTMLElement, AnchorInstance>();

class AnchorInstance {
  readonly dom: HTMLElement;
  readonly frame: HTMLElement;
  readonly headbar: HTMLElement;
  panel: HTMLElement | null = null;
  inner: HTMLElement | null = null;
  divider: HTMLElement | null = null;
  menu: ViewMenu;
  private counter = { seq: 0 };
  private themeObserver: MutationObserver | null = null;
  private sizeObserver: ResizeObserver | null = null;

  constructor(
    readonly view: EditorView,
    public widget: AnchorWidget,
  ) {
    const w = widget;
    const bp = w.labels.blockPreview;
    const dom = (this.dom = document.createElement("div"));
    dom.className = "cm-md-block-anchor";
    dom.dataset.mode = w.look.mode;
    dom.dataset.placement = w.placement;
    dom.dataset.from = String(w.block.from);
    const frame = (this.frame = document.createElement("div"));
    frame.className = "cm-md-block-frame";
    dom.appendChild(frame);
    const headbar = (this.headbar = document.createElement("div"));
    headbar.className = "cm-md-block-headbar";
    const left = document.createElement("div");
    left.className = "cm-md-block-headbar-left";
    if (w.block.kind === "mermaid") {
      const lang = document.createElement("span");
      lang.className = "cm-md-code-lang";
      lang.textContent = w.block.lang;
      left.appendChild(lang);
    }
    const right = document.createElement("div");
    right.className = "cm-md-block-headbar-right";
    const copy = makeCopyButton(
      "cm-md-code-copy cm-md-block-copy",
      { copy: w.labels.copyCode || "Copy", copied: w.labels.copied || "Copied" },
      () => this.currentBlock()?.content ?? this.widget.block.content,
    );
    right.appendChild(copy);
    this.menu = new ViewMenu(this);
    right.appendChild(this.menu.root);
    headbar.append(left, right);
    frame.appendChild(headbar);
    if (w.placement !== "none") {
      const panel = (this.panel = document.createElement("div"));
      panel.className = "cm-md-block-panel";
      panel.dataset.kind = w.block.kind;
      panel.dataset.mode = w.look.mode;
      panel.dataset.placement = w.placement;
      panel.title = w.block.kind === "math" ? bp.mathPreview : bp.diagramPreview;
      const inner = (this.inner = document.createElement("div"));
      inner.className = "cm-md-block-panel-inner";
      panel.appendChild(inner);
      panel.addEventListener("mousedown", (e) => e.preventDefault());
      panel.addEventListener("click", () => {
        const b = this.currentBlock();
        if (!b) return;
        if (this.widget.placement === "full") switchMode(this.view, b, "split");
        else focusCaret(this.view, b.caretPos);
      });
      frame.appendChild(panel);
      if (w.placement === "right") {
        this.divider = new Divider(this).el;
        frame.appendChild(this.divider);
      }
      this.sizeObserver = new ResizeObserver(() => this.requestLayout());
      this.sizeObserver.observe(inner);
      if (w.block.kind === "mermaid") {
        this.themeObserver = new MutationObserver(() => this.render());
        this.themeObserver.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
      }
      this.render();
    }
  }

  currentBlock(): PreviewBlock | undefined {
    let pos: number;
    try {
      pos = this.view.posAtDOM(this.dom);
    } catch {
      return undefined;
    }
    return blockAt(this.view.state, pos) ?? findPreviewBlocks(this.view.state).find((b) => b.from <= pos && b.to >= pos);
  }

  render(): void {
    if (!this.inner || !this.panel) return;
    renderInto(this.inner, this.widget.block, this.widget.labels.blockPreview, this.counter, this.panel);
  }

  requestLayout(): void {
    this.view.plugin(layoutPlugin)?.schedule();
  }

  destroy(): void {
    this.counter.seq++;
    this.themeObserver?.disconnect();
    this.sizeObserver?.disconnect();
    this.menu.close();
  }
}

// --- decorations ---

function buildDecorations(state: EditorState): DecorationSet {
  if (!state.facet(richFacet)) return Decoration.none;
  const settings = state.field(previewSettingsField);
  const labels = state.facet(uiLabelsFacet);
  const bp = labels.blockPreview;
  const blocks = findPreviewBlocks(state);
  if (!blocks.length) return Decoration.none;
  const reader = state.facet(readerPreviewFacet);
  const out: Range<Decoration>[] = [];
  if (state.readOnly || (reader && !settings.readerFocused)) {
    for (const b of blocks) {
      out.push(Decoration.replace({ widget: new ReadOnlyPreviewWidget(b, bp), block: true }).range(b.from, b.to));
    }
    return Decoration.set(out, true);
  }
  const sig = labelsSignature(labels);
  const doc = state.doc;
  for (const b of blocks) {
    const mode = modeOf(state, b.from);
    const placement = placementOf(mode, settings.narrow);
    const ratio = settings.ratios.get(b.from) ?? 0.5;
    const look: AnchorLook = { from: b.from, kind: b.kind, mode, narrow: settings.narrow, lang: b.lang, labelsSig: sig };
    out.push(Decoration.widget({ widget: new AnchorWidget(b, look, placement, ratio, labels), block: true, side: -1 }).range(b.from));
    const first = doc.lineAt(b.from).number;
    const last = doc.lineAt(b.to).number;
    const width = placement === "right" ? `${(ratio * 100).toFixed(2)}%` : "100%";
    const extra = (settings.extras.get(b.from) ?? 0) + (b.kind === "math" ? 10 : 0);
    const padLine = placement === "full" ? first : last;
    for (let n = first; n <= last; n++) {
      let cls = "cm-md-block-src";
      if (n === first) cls += " cm-md-block-src-first";
      if (n === last) cls += " cm-md-block-src-last";
      const pad = n === padLine ? extra : 0;
      out.push(lineWithStyle(cls, `width: ${width}; padding-bottom: ${pad}px`).range(doc.line(n).from));
    }
  }
  return Decoration.set(out, true);
}

function isSettingsEffect(e: StateEffect<unknown>): boolean {
  return (
    e.is(setModeEffect) || e.is(setRatioEffect) || e.is(setNarrowEffect) || e.is(setExtraEffect) || e.is(setReaderFocusedEffect)
  );
}

/**
 * True when an edit leaves every block as it was and only shifts positions (typing outside the blocks):
 * the decorations then just move, instead of being rebuilt for every block of the memo.
 */
function onlyMovedBlocks(tr: Transaction): boolean {
  if (!tr.docChanged || tr.reconfigured || tr.effects.some(isSettingsEffect)) return false;
  if (tr.startState.facet(uiLabelsFacet) !== tr.state.facet(uiLabelsFacet)) return false;
  const before = findPreviewBlocks(tr.startState);
  const after = previewBlocksAfter(tr);
  if (before.length !== after.length) return false;
  for (let i = 0; i < before.length; i++) {
    const a = before[i];
    const b = after[i];
    if (tr.changes.touchesRange(Math.max(0, a.from - 1), Math.min(tr.startState.doc.length, a.to + 1))) return false;
    if (a.kind !== b.kind || a.lang !== b.lang || a.content !== b.content) return false;
    if (tr.changes.mapPos(a.from) !== b.from || tr.changes.mapPos(a.to) !== b.to) return false;
  }
  return true;
}

const previewDecorations = StateField.define<DecorationSet>({
  create: buildDecorations,
  update(value, tr) {
    const relevant =
      tr.docChanged ||
      tr.reconfigured ||
      syntaxTree(tr.state) !== syntaxTree(tr.startState) ||
      tr.effects.some(isSettingsEffect) ||
      tr.startState.facet(uiLabelsFacet) !== tr.state.facet(uiLabelsFacet);
    if (!relevant) return value;
    return onlyMovedBlocks(tr) ? value.map(tr.changes) : buildDecorations(tr.state);
  },
  provide: (f) => EditorView.decorations.from(f),
});

const previewFold = foldService.of((state, lineStart, lineEnd) => {
  if (!state.facet(richFacet)) return null;
  for (const b of findPreviewBlocks(state)) {
    if (b.from === lineStart && modeOf(state, b.from) === "preview" && b.to > lineEnd) return { from: lineEnd, to: b.to };
  }
  return null;
});

// --- layout ---

class LayoutPlugin implements PluginValue {
  private pending = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private frame = 0;
  private width = 0;
  private observer: ResizeObserver;
  private focused: boolean;

  constructor(readonly view: EditorView) {
    this.focused = view.hasFocus;
    this.observer = new ResizeObserver(() => {
      const w = Math.round(view.contentDOM.getBoundingClientRect().width);
      if (w !== this.width) {
        this.width = w;
        this.schedule();
      }
    });
    this.observer.observe(view.contentDOM);
    this.schedule();
  }

  update(u: ViewUpdate): void {
    const effects = u.transactions.some((tr) =>
      tr.effects.some((e) => e.is(setModeEffect) || e.is(setRatioEffect) || e.is(setNarrowEffect) || e.is(setExtraEffect)),
    );
    if (!effects && !findPreviewBlocks(u.state).length && !findPreviewBlocks(u.startState).length) return;
    if (u.heightChanged || u.viewportChanged || u.selectionSet || u.focusChanged || u.docChanged || effects) this.measureSoon();
  }

  /**
   * From an update: outside the reader view nothing is dispatched before measuring, so the measure joins the
   * view's own measure cycle of this frame instead of waiting on a frame and a timer of its own (every key).
   */
  private measureSoon(): void {
    const view = this.view;
    const state = view.state;
    if (this.pending || state.facet(readerPreviewFacet) || !view.dom.isConnected) return this.schedule();
    if (!state.facet(richFacet) || !findPreviewBlocks(state).length) return;
    this.requestLayout();
  }

  private requestLayout(): void {
    this.view.requestMeasure({
      key: this,
      read: (v) => this.measure(v),
      write: (m, v) => this.apply(m, v),
    });
  }

  schedule(): void {
    if (this.pending) return;
    this.pending = true;
    this.frame = requestAnimationFrame(() => this.run());
    this.timer = setTimeout(() => this.run(), 60);
  }

  private run(): void {
    if (!this.pending) {
      return;
    }
    this.pending = false;
    cancelAnimationFrame(this.frame);
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const view = this.view;
    if (!view.dom.isConnected) return;
    const state = view.state;
    if (!state.facet(richFacet)) return;
    // Nothing to lay out without blocks; the narrow flag is brought up to date when one appears.
    if (!findPreviewBlocks(state).length) return;
    if (state.facet(readerPreviewFacet)) {
      const focused = view.hasFocus;
      if (focused !== state.field(previewSettingsField).readerFocused) {
        view.dispatch({ effects: setReaderFocusedEffect.of(focused) });
      }
      if (!focused) return;
    }
    this.requestLayout();
  }

  private measure(view: EditorView) {
    const width = view.contentDOM.getBoundingClientRect().width;
    const state = view.state;
    const settings = state.field(previewSettingsField);
    const doc = state.doc;
    const blocks = findPreviewBlocks(state);
    const head = state.selection.main.head;
    const anchors: {
      inst: AnchorInstance;
      block: PreviewBlock;
      headH: number;
      sourceH: number;
      panelH: number;
    }[] = [];
    let switchToSplit: PreviewBlock | null = null;
    // Blocks are in document order and never overlap: only the one around the caret can switch.
    let lo = 0;
    let hi = blocks.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const b = blocks[mid];
      if (head < b.from) hi = mid - 1;
      else if (head > b.to) lo = mid + 1;
      else {
        if (modeOf(state, b.from) === "preview" && head > doc.lineAt(b.from).to) switchToSplit = b;
        break;
      }
    }
    for (const el of Array.from(view.contentDOM.querySelectorAll<HTMLElement>(".cm-md-block-anchor"))) {
      const inst = instances.get(el);
      if (!inst) continue;
      // Widgets that only moved keep the positions they were made with; the drawn place is current.
      let at = inst.widget.block.from;
      try {
        at = view.posAtDOM(inst.dom);
      } catch {
        /* not in the document any more */
      }
      const b = blocks.find((x) => x.from === at);
      if (!b) continue;
      const extra = (settings.extras.get(b.from) ?? 0) + (b.kind === "math" ? 10 : 0);
      const firstBlock = view.lineBlockAt(b.from);
      const lastBlock = view.lineBlockAt(b.to);
      const placement = inst.widget.placement;
      let headH = firstBlock.height;
      if (placement === "full") headH -= extra;
      const sourceH = lastBlock.bottom - firstBlock.top - (placement === "full" ? 0 : extra);
      const panelH = inst.inner ? inst.inner.offsetHeight : 0;
      anchors.push({ inst, block: b, headH: Math.max(0, headH), sourceH: Math.max(0, sourceH), panelH });
    }
    return { width, anchors, switchToSplit, settings };
  }

  /** Dispatches after the measure cycle (the view refuses updates inside it). */
  private later(fn: () => void): void {
    queueMicrotask(() => {
      if (this.view.dom.isConnected) fn();
    });
  }

  private apply(m: ReturnType<LayoutPlugin["measure"]>, view: EditorView): void {
    if (m.width === 0) return;
    if (m.switchToSplit) {
      const b = m.switchToSplit;
      this.later(() => switchMode(view, b, "split"));
      return;
    }
    const narrow = m.width < NARROW_WIDTH;
    if (narrow !== m.settings.narrow) {
      this.later(() => view.dispatch({ effects: setNarrowEffect.of(narrow) }));
      return;
    }
    const effects: StateEffect<unknown>[] = [];
    if (!narrow) {
      const { min, max } = ratioBounds(m.width);
      for (const [pos, r] of m.settings.ratios) {
        const c = Math.min(max, Math.max(min, r));
        if (Math.abs(c - r) >= 0.001) effects.push(setRatioEffect.of({ pos, ratio: c }));
      }
    }
    for (const a of m.anchors) {
      const { inst, block } = a;
      const placement = inst.widget.placement;
      let total: number;
      let extra = 0;
      inst.headbar.style.height = `${a.headH}px`;
      if (placement === "none") total = a.headH;
      else if (placement === "full") {
        total = a.headH + a.panelH;
        extra = a.panelH;
        setPanel(inst, a.headH, 0, 100);
      } else if (placement === "below") {
        total = a.sourceH + a.panelH;
        extra = a.panelH;
        setPanel(inst, a.sourceH, 0, 100);
      } else {
        total = a.headH + Math.max(a.sourceH - a.headH, a.panelH);
        extra = total - a.sourceH;
        const r = inst.widget.ratio;
        setPanel(inst, a.headH, r * 100, (1 - r) * 100);
        if (inst.divider) {
          inst.divider.style.left = `${r * 100}%`;
          inst.divider.style.top = `${a.headH}px`;
          inst.divider.style.height = `${Math.max(0, total - a.headH)}px`;
          // Written only when it moves: an attribute write is a DOM change the page restyles on every key.
          const now = String(Math.round(r * 100));
          if (inst.divider.getAttribute("aria-valuenow") !== now) inst.divider.setAttribute("aria-valuenow", now);
        }
      }
      inst.frame.style.height = `${total}px`;
      const stored = m.settings.extras.get(block.from) ?? 0;
      if (Math.abs(stored - extra) >= 1) effects.push(setExtraEffect.of({ pos: block.from, extra: Math.round(extra) }));
    }
    if (effects.length) this.later(() => view.dispatch({ effects }));
  }

  destroy(): void {
    this.pending = false;
    cancelAnimationFrame(this.frame);
    if (this.timer) clearTimeout(this.timer);
    this.observer.disconnect();
  }
}

function setPanel(inst: AnchorInstance, top: number, leftPct: number, widthPct: number): void {
  const p = inst.panel;
  if (!p) return;
  p.style.top = `${top}px`;
  p.style.left = `${leftPct}%`;
  p.style.width = `${widthPct}%`;
}

const layoutPlugin = ViewPlugin.fromClass(LayoutPlugin);

const previewTheme = EditorView.baseTheme({
  ".cm-md-block-anchor": { position: "relative", height: "0", zIndex: "1" },
  ".cm-md-block-frame": { position: "absolute", left: "0", right: "0", top: "0", pointerEvents: "none" },
  ".cm-md-block-headbar": {
    position: "absolute",
    left: "0",
    right: "0",
    top: "0",
    display: "flex",
    alignItems: "center",
    justifyContent: "space-between",
    padding: "0 8px",
    boxSizing: "border-box",
    pointerEvents: "auto",
    background: "var(--muted, #f3f4f6)",
    borderRadius: "8px 8px 0 0",
    fontSize: "0.8em",
  },
  ".cm-md-block-headbar-right": { display: "flex", alignItems: "center", gap: "6px" },
  ".cm-md-block-view-button": { border: "none", background: "transparent", cursor: "pointer", color: "inherit" },
  ".cm-md-block-panel": {
    position: "absolute",
    boxSizing: "border-box",
    padding: "8px",
    overflow: "auto",
    pointerEvents: "auto",
    cursor: "pointer",
  },
  ".cm-md-block-panel-inner svg": { maxWidth: "100%", height: "auto" },
  ".cm-md-block-divider": {
    position: "absolute",
    width: "6px",
    marginLeft: "-3px",
    cursor: "col-resize",
    pointerEvents: "auto",
    background: "var(--border, #e5e7eb)",
  },
  ".cm-md-block-src": { boxSizing: "border-box" },
  ".cm-md-block-preview": { padding: "8px 0", cursor: "pointer" },
  ".cm-md-block-preview-error": { color: "var(--muted-foreground, #6b7280)" },
});

/** Block previews of rich editors. Needs code folding for the preview-only mode. */
export function blockPreviews(): Extension {
  return [previewSettingsField, previewDecorations, previewFold, layoutPlugin, previewTheme];
}
