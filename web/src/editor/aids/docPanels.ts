// The frontmatter and the trailing footnote definitions of a rich editor shown as panels: a small form of the
// properties and a list of the notes with inputs. Every panel edit is written back into the text as one
// minimal change, so the text stays the only source of truth.

import { EditorState, StateEffect, StateField, type Extension, type Range, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet } from "@codemirror/view";
import { lineEnding } from "../../format/frontmatter";
import {
  nextFootnoteId,
  parseFootnotes,
  planFootnoteInsertion,
  removeFootnote,
  setFootnoteText,
  trailingFootnoteBlock,
  type FootnoteDefinition,
  type FootnoteParse,
} from "../../format/footnotes";
import {
  parseFrontmatter,
  replaceFrontmatterBlock,
  setFrontmatterProperty,
  type FrontmatterResult,
  type PropertyEntry,
} from "../../format/frontmatter";
import { uiLabelsFacet } from "../config";
import { mayHaveFootnotes } from "../preview/blocks";
import { DOC_SECTION_DEFAULTS } from "../labels";
import type { ToggleControl } from "../host/types";

type Labels = Record<string, string>;
const fill = (text: string, values: Record<string, string | number>) => text.replace(/\{(\w+)\}/g, (m, k: string) => (k in values ? String(values[k]) : m));

function labelsOf(state: EditorState): Labels {
  const given = state.facet(uiLabelsFacet).docSections;
  return Object.keys(given).length ? { ...DOC_SECTION_DEFAULTS, ...given } : DOC_SECTION_DEFAULTS;
}

// --- state ---

interface PanelFlags {
  expanded: boolean;
  visible: boolean;
  focus: { key: string; seq: number } | null;
  draft: string | null;
}

interface Built {
  decos: DecorationSet;
  /** End of an "ok" block, else null. */
  propertiesTo: number | null;
  kind: FrontmatterResult["kind"];
}

interface PanelState {
  flags: PanelFlags;
  built: Built;
}

const setFlags = StateEffect.define<Partial<PanelFlags>>();
const rebuildEffect = StateEffect.define<null>();

/** Frontmatter closes within its first lines; only that head of the text is parsed for it. */
const headEnd = (doc: Text) => (doc.lines > 202 ? doc.line(202).to : doc.length);
function frontmatterOf(state: EditorState): FrontmatterResult {
  return parseFrontmatter(state.doc.sliceString(0, headEnd(state.doc)));
}

const parses = new WeakMap<Text, FootnoteParse>();
/** The footnotes of a document, parsed once for the panel and the references drawn in the text. */
export function footnotesOf(doc: Text): FootnoteParse {
  let parsed = parses.get(doc);
  if (!parsed) parses.set(doc, (parsed = parseFootnotes(doc.toString())));
  return parsed;
}

function build(state: EditorState, flags: PanelFlags): Built {
  const labels = labelsOf(state);
  const readOnly = state.readOnly;
  const doc = state.doc;
  const decos: Range<Decoration>[] = [];
  const fm = frontmatterOf(state);
  let propertiesTo: number | null = null;
  if (fm.kind !== "none") {
    const to = Math.min(fm.to, doc.length);
    if (fm.kind === "ok") propertiesTo = to;
    const widget = fm.kind === "ok" && !flags.visible ? new EmptyBlock("frontmatter") : new PropertiesWidget(fm, flags, labels, readOnly);
    // A block widget covers whole lines: it ends with the last line it takes, not at the start of the next.
    const end = to > fm.from && doc.sliceString(to - 1, to) === "\n" ? to - 1 : to;
    decos.push(Decoration.replace({ widget, block: true }).range(fm.from, end));
  }
  // The whole text is only built for a memo that may hold footnotes (the block scan knows when none can be).
  const text = mayHaveFootnotes(state) ? doc.toString() : "";
  const parsed = text.includes("[^") ? footnotesOf(doc) : null;
  const block = parsed ? trailingFootnoteBlock(text, parsed) : null;
  if (parsed && block && block.from >= (fm.kind === "none" ? 0 : fm.to)) {
    const { refs, defs } = parsed;
    const inBlock = defs.filter((d) => d.from >= block.from && d.to <= block.to);
    const shown = readOnly ? inBlock.filter((d) => d.used && d.form !== "duplicate") : inBlock;
    const from = block.from > 0 && text.slice(Math.max(0, block.from - 2), block.from) === "\n\n" ? block.from - 1 : block.from;
    const ordinals = new Map<string, number>();
    for (const r of refs) if (!ordinals.has(r.id)) ordinals.set(r.id, r.ordinal);
    const widget = shown.length ? new FootnotesWidget(shown, ordinals, labels, readOnly) : new EmptyBlock("footnotes");
    decos.push(Decoration.replace({ widget, block: true }).range(from, Math.min(block.to, text.length)));
  }
  return { decos: Decoration.set(decos, true), propertiesTo, kind: fm.kind };
}

/**
 * Whether an edit leaves both panels as they were, so their decorations only move: it lies past the head of
 * the text the frontmatter is read from, and neither text can hold a footnote reference.
 */
function panelsUntouched(tr: Transaction): boolean {
  if (mayHaveFootnotes(tr.startState) || mayHaveFootnotes(tr.state)) return false;
  const end = headEnd(tr.startState.doc);
  let untouched = true;
  tr.changes.iterChangedRanges((fromA) => {
    if (fromA <= end) untouched = false;
  });
  return untouched;
}

function flagsChanged(a: PanelFlags, b: PanelFlags): boolean {
  return a.expanded !== b.expanded || a.visible !== b.visible || (a.draft === null) !== (b.draft === null);
}

const panelField = StateField.define<PanelState>({
  create(state) {
    const kind = frontmatterOf(state).kind;
    const flags: PanelFlags = { expanded: kind === "broken", visible: false, focus: null, draft: null };
    return { flags, built: build(state, flags) };
  },
  update(value, tr: Transaction) {
    let flags = value.flags;
    let rebuild = tr.startState.facet(uiLabelsFacet) !== tr.state.facet(uiLabelsFacet) || tr.startState.readOnly !== tr.state.readOnly;
    for (const e of tr.effects) {
      if (e.is(setFlags)) flags = { ...flags, ...e.value };
      else if (e.is(rebuildEffect)) rebuild = true;
    }
    // Typing past the frontmatter in a memo without footnotes moves the panels and rebuilds nothing.
    let built = value.built;
    if (tr.docChanged && !rebuild) {
      if (panelsUntouched(tr)) built = { ...built, decos: built.decos.map(tr.changes) };
      else rebuild = true;
    }
    // A caret that moves into the hidden block shows it.
    const to = value.built.propertiesTo;
    if (!flags.visible && to !== null && tr.selection && tr.state.selection.ranges.some((r) => r.from < tr.changes.mapPos(to))) {
      flags = { ...flags, visible: true };
    }
    if (rebuild || flagsChanged(value.flags, flags)) return { flags, built: build(tr.state, flags) };
    return flags === value.flags && built === value.built ? value : { flags, built };
  },
  provide: (f) => [EditorView.decorations.from(f, (v) => v.built.decos), EditorView.atomicRanges.of((view) => view.state.field(f).built.decos)],
});

/** The panels' decorations in a state (none without the panels). */
export function docPanelDecorations(state: EditorState): DecorationSet {
  return state.field(panelField, false)?.built.decos ?? Decoration.none;
}

/** Focus requests are carried out once the panels are drawn. */
const focusRunner = ViewPlugin.define(() => ({
  update(u) {
    const before = u.startState.field(panelField, false)?.flags.focus;
    const now = u.state.field(panelField, false)?.flags.focus;
    if (!now || before === now) return;
    u.view.requestMeasure({
      read: () => null,
      write: () => {
        const el = u.view.dom.querySelector<HTMLElement>(`[data-doc-focus-key="${CSS.escape(now.key)}"]`);
        el?.focus();
      },
    });
  },
}));

let focusSeq = 0;
const focusEffect = (key: string) => setFlags.of({ focus: { key, seq: ++focusSeq } });

// --- writing back ---

/** Dispatches the one replacement that turns the editor's text into `next` (nothing when unchanged). */
export function applyMinimalChange(view: EditorView, next: string, opts: { rebuild?: boolean; effects?: StateEffect<unknown>[] } = {}): boolean {
  const prev = view.state.doc.toString();
  const effects = [...(opts.effects ?? []), ...(opts.rebuild ? [rebuildEffect.of(null)] : [])];
  if (prev === next) {
    if (effects.length) view.dispatch({ effects });
    return false;
  }
  let start = 0;
  const max = Math.min(prev.length, next.length);
  while (start < max && prev.charCodeAt(start) === next.charCodeAt(start)) start++;
  let endPrev = prev.length;
  let endNext = next.length;
  while (endPrev > start && endNext > start && prev.charCodeAt(endPrev - 1) === next.charCodeAt(endNext - 1)) {
    endPrev--;
    endNext--;
  }
  view.dispatch({ changes: { from: start, to: endPrev, insert: next.slice(start, endNext) }, effects, userEvent: "input.panel" });
  return true;
}

export const setPropertyValue = (view: EditorView, key: string, value: string | string[], rebuild = false) =>
  applyMinimalChange(view, setFrontmatterProperty(view.state.doc.toString(), { key, value }), { rebuild });
export const removeProperty = (view: EditorView, key: string) =>
  applyMinimalChange(view, setFrontmatterProperty(view.state.doc.toString(), { key, remove: true }), { rebuild: true });
export const setFootnoteValue = (view: EditorView, id: string, text: string) => applyMinimalChange(view, setFootnoteText(view.state.doc.toString(), id, text));
export const deleteFootnote = (view: EditorView, id: string) => applyMinimalChange(view, removeFootnote(view.state.doc.toString(), id), { rebuild: true });

/** A reference at the caret and its definition at the end, in one step; the new definition's input takes focus. */
export function insertFootnoteAtCaret(view: EditorView): void {
  const plan = planFootnoteInsertion(view.state.doc.toString(), view.state.selection.main.to);
  view.dispatch({
    changes: plan.edits.map((e) => ({ from: e.from, to: e.to, insert: e.text })),
    selection: { anchor: plan.caret },
    effects: focusEffect(`def:${plan.id}`),
    userEvent: "input",
    scrollIntoView: true,
  });
}

function addFootnoteAtEnd(view: EditorView): void {
  const text = view.state.doc.toString();
  const le = lineEnding(text);
  const id = nextFootnoteId(text);
  const lead = text.length > 0 && !text.endsWith("\n") ? le : "";
  view.dispatch({ changes: { from: text.length, insert: `${lead}[^${id}]: ${le}` }, effects: focusEffect(`def:${id}`), userEvent: "input.panel" });
}

/** The properties toggle of the control object. */
export function propertiesToggle(view: () => EditorView | null): ToggleControl {
  const read = () => {
    const v = view();
    const s = v?.state.field(panelField, false);
    return v && s ? { v, s } : null;
  };
  return {
    get: () => read()?.s.flags.visible ?? false,
    canToggle: () => read()?.s.built.kind === "ok",
    set: (on: boolean) => {
      const r = read();
      if (!r || r.s.built.kind !== "ok") return false;
      const to = r.s.built.propertiesTo ?? 0;
      const before = !on && r.v.state.selection.ranges.some((x) => x.from < to);
      r.v.dispatch({ effects: setFlags.of({ visible: on }), ...(before ? { selection: { anchor: to } } : {}) });
      return true;
    },
  };
}

// --- drawing ---

const FLASH_MS = 1600;
const flashTimers = new WeakMap<Element, ReturnType<typeof setTimeout>>();
function flash(el: Element): void {
  clearTimeout(flashTimers.get(el));
  el.classList.add("is-flash");
  flashTimers.set(
    el,
    setTimeout(() => el.classList.remove("is-flash"), FLASH_MS),
  );
}

function h<K extends keyof HTMLElementTagNameMap>(tag: K, cls: string, text?: string): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (cls) el.className = cls;
  if (text !== undefined) el.textContent = text;
  return el;
}

function button(cls: string, label: string, onPress: () => void, opts: { text?: string; disabled?: boolean } = {}): HTMLButtonElement {
  const b = h("button", cls, opts.text);
  b.type = "button";
  b.setAttribute("aria-label", label);
  b.title = label;
  b.disabled = !!opts.disabled;
  // Pressing a panel button must not move the caret into the replaced block.
  b.addEventListener("mousedown", (e) => e.preventDefault());
  b.addEventListener("click", (e) => {
    e.preventDefault();
    onPress();
  });
  return b;
}

/** The editor a panel element belongs to (none once the panel was redrawn without it). */
const viewOf = (el: Element): EditorView | null => {
  const editor = el.closest<HTMLElement>(".cm-editor");
  return editor ? EditorView.findFromDOM(editor) : null;
};

/** An input that writes on every input event, or once at the end of an input method's composition. */
function liveInput(cls: string, value: string, write: (view: EditorView, value: string) => void): HTMLInputElement {
  const input = h("input", cls);
  input.value = value;
  const run = () => {
    const view = viewOf(input);
    if (view) write(view, input.value);
  };
  input.addEventListener("input", (e) => {
    if (!(e as InputEvent).isComposing) run();
  });
  input.addEventListener("compositionend", run);
  return input;
}

function header(section: string, text: string, icon: string, open: boolean | null, onToggle: (() => void) | null): HTMLElement {
  const el = h("div", "cm-doc-header");
  const cut = text.indexOf(" · ");
  const toggle = h("button", "cm-doc-header-button");
  toggle.type = "button";
  toggle.disabled = !onToggle;
  toggle.append(h("span", `cm-doc-header-icon is-${icon}`), h("span", "cm-doc-header-title", cut < 0 ? text : text.slice(0, cut)));
  if (cut >= 0) toggle.append(h("span", "cm-doc-header-count", text.slice(cut)));
  if (open !== null) toggle.append(h("span", `cm-doc-header-chevron${open ? " is-open" : ""}`));
  toggle.addEventListener("mousedown", (e) => e.preventDefault());
  if (onToggle) toggle.addEventListener("click", onToggle);
  el.append(toggle);
  el.dataset.docHeader = section;
  return el;
}

function section(kind: "frontmatter" | "footnotes"): HTMLElement {
  const el = h("div", `cm-doc-section cm-doc-${kind}`);
  el.dataset.docSection = kind;
  el.contentEditable = "false";
  return el;
}

class EmptyBlock extends WidgetType {
  constructor(readonly kind: string) {
    super();
  }
  override eq(o: EmptyBlock): boolean {
    return o.kind === this.kind;
  }
  toDOM(): HTMLElement {
    const el = h("div", "cm-doc-hidden");
    el.dataset.docHidden = this.kind;
    return el;
  }
}

const KNOWN_LABEL: Record<string, string> = { title: "title", tags: "tags", source: "source", created: "created", ai: "ai" };
const asText = (v: string | string[]) => (Array.isArray(v) ? v.join(", ") : v);

class PropertiesWidget extends WidgetType {
  private readonly shape: string;
  constructor(
    readonly fm: FrontmatterResult,
    readonly flags: PanelFlags,
    readonly labels: Labels,
    readonly readOnly: boolean,
  ) {
    super();
    this.shape = JSON.stringify([
      fm.kind,
      flags.expanded,
      readOnly,
      labels,
      flags.draft !== null,
      fm.error ?? null,
      fm.entries.map((e) => [e.key, e.form, e.known, e.editable, e.key === "tags" ? e.value : null]),
      flags.expanded ? null : fm.entries.map((e) => e.value),
    ]);
  }
  override eq(o: PropertiesWidget): boolean {
    return o.shape === this.shape && o.fm.rawBlock === this.fm.rawBlock;
  }
  override updateDOM(dom: HTMLElement): boolean {
    const was = (dom as HTMLElement & { qvShape?: string }).qvShape;
    if (was !== this.shape) return false;
    // Same shape: only values change, written into the inputs in place (a focused input that already holds
    // the value keeps what the user typed, spaces included).
    for (const entry of this.fm.entries) {
      const input = dom.querySelector<HTMLInputElement>(`.cm-doc-property-row[data-doc-key="${CSS.escape(entry.key)}"] .cm-doc-property-input`);
      if (!input) continue;
      const value = asText(entry.value);
      if (document.activeElement === input && input.value.trim() === value.trim()) continue;
      if (input.value !== value) input.value = value;
    }
    return true;
  }
  toDOM(): HTMLElement {
    const { fm, flags, labels: L, readOnly } = this;
    const el = section("frontmatter");
    (el as HTMLElement & { qvShape?: string }).qvShape = this.shape;
    const toggle = readOnly ? null : () => viewOf(el)?.dispatch({ effects: setFlags.of({ expanded: !flags.expanded }) });
    const title = fm.kind === "broken" ? L.brokenTitle : fill(L.propertiesCount, { count: fm.entries.length });
    el.append(header("frontmatter", title, fm.kind === "broken" ? "alert-circle" : "tag", flags.expanded, toggle));
    if (!flags.expanded) {
      if (fm.kind === "ok") el.append(this.summary());
      return el;
    }
    const body = h("div", "cm-doc-body");
    el.append(body);
    if (fm.kind === "broken") this.repairBox(body, el);
    else for (const entry of fm.entries) body.append(this.row(entry));
    return el;
  }
  private summary(): HTMLElement {
    const box = h("div", "cm-doc-summary");
    for (const e of this.fm.entries) {
      if (!e.known || e.key === "title") continue;
      const chips =
        e.key === "tags" && e.editable ? (Array.isArray(e.value) ? e.value : [e.value]).slice(0, 3).map((t) => `#${t}`) : Array.isArray(e.value) ? e.value : [e.value];
      for (const c of chips) if (c.trim() && c !== "#") box.append(h("span", "cm-doc-summary-chip", c));
    }
    return box;
  }
  private repairBox(body: HTMLElement, el: HTMLElement): void {
    const { fm, flags, labels: L, readOnly } = this;
    if (fm.error) {
      const reason = fm.error.code === "unclosed-bracket" ? L.brokenUnclosedBracket : L.brokenBadLine;
      body.append(h("div", "cm-doc-error", fill(L.brokenLine, { line: fm.error.line, reason })));
    }
    const box = h("textarea", "cm-doc-broken-textarea");
    box.value = flags.draft ?? fm.rawBlock;
    box.rows = Math.min(12, Math.max(3, box.value.split("\n").length));
    box.readOnly = readOnly;
    box.addEventListener("input", () => viewOf(el)?.dispatch({ effects: setFlags.of({ draft: box.value }) }));
    const actions = h("div", "cm-doc-actions");
    actions.append(
      button(
        "cm-doc-reparse",
        L.reparse,
        () => {
          const view = viewOf(el);
          if (!view) return;
          const next = replaceFrontmatterBlock(view.state.doc.toString(), box.value);
          const stillBroken = parseFrontmatter(next).kind === "broken";
          applyMinimalChange(view, next, { rebuild: true, effects: [setFlags.of({ draft: null, ...(stillBroken ? {} : { expanded: false }) })] });
        },
        { text: L.reparse, disabled: readOnly },
      ),
      button("cm-doc-keep", L.keep, () => viewOf(el)?.dispatch({ effects: setFlags.of({ draft: null, expanded: false }) }), { text: L.keep, disabled: readOnly }),
    );
    body.append(box, actions);
  }
  private row(entry: PropertyEntry): HTMLElement {
    const { labels: L, readOnly } = this;
    const row = h("div", "cm-doc-property-row");
    row.dataset.docKey = entry.key;
    row.append(h("span", "cm-doc-property-key", KNOWN_LABEL[entry.key] && entry.known ? L[KNOWN_LABEL[entry.key]] : entry.key));
    const value = h("div", "cm-doc-property-value");
    row.append(value);
    let removable = false;
    if (!entry.known) {
      value.append(h("span", "cm-doc-property-sub", asText(entry.value)), h("span", "cm-doc-note", L.unknown));
    } else if (entry.form === "multiline" || entry.form === "duplicate") {
      value.append(h("span", "cm-doc-note", entry.form === "multiline" ? L.multiline : L.duplicate));
    } else if (entry.key === "ai") {
      value.append(h("span", "cm-doc-property-sub", L.aiNotice));
    } else if (entry.key === "tags" && entry.editable && !readOnly) {
      value.append(this.tagEditor(entry));
      removable = true;
    } else if (entry.editable && !readOnly) {
      value.append(liveInput("cm-doc-property-input", asText(entry.value), (view, v) => setPropertyValue(view, entry.key, v)));
      removable = true;
    } else {
      value.append(h("span", "cm-doc-property-sub", asText(entry.value)));
    }
    if (removable) {
      const label = fill(L.remove, { key: entry.key });
      const b = button("cm-doc-remove", label, () => {
        const view = viewOf(row);
        if (view) removeProperty(view, entry.key);
      });
      b.append(h("span", "cm-doc-remove-icon", "×"));
      row.append(b);
    }
    return row;
  }
  private tagEditor(entry: PropertyEntry): HTMLElement {
    const L = this.labels;
    const tags = Array.isArray(entry.value) ? entry.value : entry.value ? [entry.value] : [];
    const box = h("div", "cm-doc-tags");
    for (const tag of tags) {
      const chip = h("span", "cm-doc-tag", `#${tag}`);
      chip.append(
        button("cm-doc-tag-remove", fill(L.removeTag, { tag }), () => {
          const view = viewOf(box);
          if (view) setPropertyValue(view, "tags", tags.filter((t) => t !== tag), true);
        }, { text: "×" }),
      );
      box.append(chip);
    }
    const input = h("input", "cm-doc-tag-input");
    input.placeholder = L.addTag;
    input.setAttribute("aria-label", L.addTag);
    input.addEventListener("keydown", (e) => {
      if (e.key !== "Enter" && e.key !== ",") return;
      // The Enter that confirms an input method's candidate is not a tag.
      if (e.isComposing || e.keyCode === 229) return;
      e.preventDefault();
      const tag = input.value.trim();
      if (!tag) return;
      input.value = "";
      const view = viewOf(box);
      if (view) setPropertyValue(view, "tags", [...tags, tag], true);
    });
    box.append(input);
    return box;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

class FootnotesWidget extends WidgetType {
  private readonly shape: string;
  constructor(
    readonly defs: FootnoteDefinition[],
    readonly ordinals: Map<string, number>,
    readonly labels: Labels,
    readonly readOnly: boolean,
  ) {
    super();
    this.shape = JSON.stringify([defs.map((d) => [d.id, d.form, d.editable, d.used, ordinals.get(d.id) ?? null]), labels, readOnly]);
  }
  override eq(o: FootnotesWidget): boolean {
    return o.shape === this.shape && o.defs.every((d, i) => d.text === this.defs[i].text);
  }
  override updateDOM(dom: HTMLElement): boolean {
    if ((dom as HTMLElement & { qvShape?: string }).qvShape !== this.shape) return false;
    for (const d of this.defs) {
      const input = dom.querySelector<HTMLInputElement>(`[data-doc-focus-key="${CSS.escape(`def:${d.id}`)}"]`);
      if (!input || (document.activeElement === input && input.value.trim() === d.text.trim())) continue;
      if (input.value !== d.text) input.value = d.text;
    }
    return true;
  }
  toDOM(): HTMLElement {
    const { defs, ordinals, labels: L, readOnly } = this;
    const el = section("footnotes");
    (el as HTMLElement & { qvShape?: string }).qvShape = this.shape;
    const head = header("footnotes", fill(L.footnoteSection, { count: defs.length }), "footnote", null, null);
    if (!readOnly) {
      head.append(
        button("cm-doc-add", L.footnoteAdd, () => {
          const view = viewOf(el);
          if (view) addFootnoteAtEnd(view);
        }, { text: "+" }),
      );
    }
    el.append(head);
    const body = h("div", "cm-doc-body");
    el.append(body);
    for (const d of defs) {
      const row = h("div", `cm-doc-footnote-row${d.used ? "" : " is-unused"}`);
      row.dataset.footnoteId = d.id;
      row.append(h("span", "cm-doc-footnote-ordinal", String(ordinals.get(d.id) ?? d.id)));
      if (d.editable && d.form === "single" && !readOnly) {
        const input = liveInput("cm-doc-footnote-input", d.text, (view, v) => setFootnoteValue(view, d.id, v));
        input.dataset.docFocusKey = `def:${d.id}`;
        row.append(input);
      } else {
        const note = d.form === "duplicate" ? ` · ${L.footnoteDuplicate}` : d.form === "multiline" ? ` · ${L.footnoteMultiline}` : "";
        row.append(h("span", "cm-doc-property-sub", d.text + note));
      }
      if (!d.used) row.append(h("span", "cm-doc-unused", L.footnoteUnused));
      else {
        const jump = button("cm-doc-jump", L.footnoteGotoRef, () => {
          const view = viewOf(row);
          if (view) jumpToReference(view, d.id);
        });
        jump.append(h("span", "cm-doc-jump-icon", "↑"));
        row.append(jump);
      }
      if (!readOnly) {
        row.append(
          button("cm-doc-remove", L.footnoteRemove, () => {
            const view = viewOf(row);
            if (view) deleteFootnote(view, d.id);
          }, { text: "×" }),
        );
      }
      body.append(row);
    }
    return el;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

function jumpToReference(view: EditorView, id: string): void {
  const ref = parseFootnotes(view.state.doc.toString()).refs.find((r) => r.id === id);
  if (!ref) return;
  view.dispatch({ effects: EditorView.scrollIntoView(ref.from, { y: "center" }) });
  view.requestMeasure({
    read: () => null,
    write: () => {
      const el = view.dom.querySelector(`[data-footnote-ref="${CSS.escape(id)}"]`);
      if (el) flash(el);
    },
  });
}

/** A click on a reference in the text goes to its definition's row. */
function jumpToDefinition(view: EditorView, id: string): void {
  const def = parseFootnotes(view.state.doc.toString()).defs.find((d) => d.id === id && d.form !== "duplicate");
  if (!def) return;
  view.dispatch({ effects: [EditorView.scrollIntoView(def.from, { y: "center" }), ...(view.state.readOnly ? [] : [focusEffect(`def:${id}`)])] });
  view.requestMeasure({
    read: () => null,
    write: () => {
      const row = view.dom.querySelector(`.cm-doc-footnote-row[data-footnote-id="${CSS.escape(id)}"]`);
      if (row) flash(row);
    },
  });
}

const referenceClicks = EditorView.domEventHandlers({
  mousedown(e) {
    const ref = (e.target as Element | null)?.closest?.("[data-footnote-ref]");
    if (!ref) return false;
    e.preventDefault();
    return true;
  },
  click(e, view) {
    const ref = (e.target as Element | null)?.closest?.("[data-footnote-ref]") as HTMLElement | null;
    if (!ref?.dataset.footnoteRef) return false;
    e.preventDefault();
    jumpToDefinition(view, ref.dataset.footnoteRef);
    return true;
  },
});

/** The two panels of a rich editor (the host adds them only in rich mode). */
export function docPanels(): Extension {
  return [panelField, focusRunner, referenceClicks];
}
