// The editor's own find and replace panel over the search component: two fields, case and regular
// expression chips, a "current / total" counter, and Control-H for replace on platforms other than Apple's.

import {
  SearchQuery,
  closeSearchPanel,
  findNext,
  findPrevious,
  getSearchQuery,
  openSearchPanel,
  replaceAll,
  replaceNext,
  search,
  searchKeymap,
  setSearchQuery,
} from "@codemirror/search";
import type { EditorState, Extension, Text } from "@codemirror/state";
import { EditorView, getPanel, keymap, runScopeHandlers, type Panel, type ViewUpdate } from "@codemirror/view";
import { uiLabelsFacet } from "../config";
import { lineIcon } from "../lineIcon";

export const DEFAULT_SEARCH_LABELS: Record<string, string> = {
  find: "Find",
  replace: "Replace",
  toggleReplace: "Toggle replace",
  previous: "Previous match",
  next: "Next match",
  close: "Close find",
  replaceAll: "Replace all",
  matchCase: "Match case",
  regexp: "Regular expression",
};

function searchLabels(state: EditorState): Record<string, string> {
  const given = state.facet(uiLabelsFacet).search;
  return given && Object.keys(given).length ? { ...DEFAULT_SEARCH_LABELS, ...given } : DEFAULT_SEARCH_LABELS;
}

// --- counting ---

/** What a literal query stands for: "\n", "\r", "\t" and "\\" unless it is taken as written. */
function unquote(q: SearchQuery): string {
  if (q.literal) return q.search;
  return q.search.replace(/\\([nrt\\])/g, (_m, ch: string) => (ch === "n" ? "\n" : ch === "r" ? "\r" : ch === "t" ? "\t" : "\\"));
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

let unicodeFlag: string | null = null;
function uFlag(): string {
  if (unicodeFlag === null) {
    try {
      new RegExp("\\p{L}", "u");
      unicodeFlag = "u";
    } catch {
      unicodeFlag = "";
    }
  }
  return unicodeFlag;
}

// The document as one string, kept per document: building it (and V8 flattening it on the first scan) costs
// far more than the scan itself, and a new query on the same text reuses it.
const texts = new WeakMap<Text, string>();
function flatText(doc: Text): string {
  let t = texts.get(doc);
  if (t === undefined) texts.set(doc, (t = doc.toString()));
  return t;
}

export interface MatchList {
  /** Starts and ends, in document order. */
  from: Int32Array | number[];
  to: Int32Array | number[];
  count: number;
}

const NO_MATCHES: MatchList = { from: [], to: [], count: 0 };

/**
 * Every match of a query in a document. Plain and regular-expression queries scan the text with one native
 * expression (whole-text flags g and m, so a pattern without line breaks matches per line as the component's
 * cursor does); whole-word and filtered queries go through the component's cursor.
 */
export function findAllMatches(doc: Text, query: SearchQuery, state?: EditorState): MatchList {
  if (!query.valid) return NO_MATCHES;
  if (query.wholeWord || query.test) {
    if (!state) return NO_MATCHES;
    const from: number[] = [];
    const to: number[] = [];
    const cursor = query.getCursor(state) as Iterator<{ from: number; to: number }>;
    for (let r = cursor.next(); !r.done; r = cursor.next()) {
      from.push(r.value.from);
      to.push(r.value.to);
    }
    return { from, to, count: from.length };
  }
  let re: RegExp;
  try {
    const fold = query.caseSensitive ? "" : "i";
    re = query.regexp ? new RegExp(query.search, "gm" + uFlag() + fold) : new RegExp(escapeRegExp(unquote(query)), "g" + fold);
  } catch {
    return NO_MATCHES;
  }
  const text = flatText(doc);
  let from = new Int32Array(64);
  let to = new Int32Array(64);
  let n = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const len = m[0].length;
    if (len === 0) {
      re.lastIndex++;
      continue;
    }
    if (n === from.length) {
      const f = new Int32Array(n * 2);
      f.set(from);
      from = f;
      const t = new Int32Array(n * 2);
      t.set(to);
      to = t;
    }
    from[n] = m.index;
    to[n] = m.index + len;
    n++;
  }
  return { from, to, count: n };
}

/** The 1-based number of the match at the selection (see the panel's counter), 0 without matches. */
export function currentMatchNumber(list: MatchList, selFrom: number, selTo: number): number {
  const n = list.count;
  if (!n) return 0;
  // the last match starting at or before the selection start
  let lo = 0;
  let hi = n - 1;
  let k = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (list.from[mid] <= selFrom) {
      k = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  // matches do not overlap, so the first containing one is among the last few starting before the selection
  for (let i = Math.max(0, k - 1); i <= k; i++) {
    if (i >= 0 && list.from[i] <= selFrom && selTo <= list.to[i]) return i + 1;
  }
  lo = 0;
  hi = n - 1;
  let first = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (list.from[mid] >= selTo) {
      first = mid;
      hi = mid - 1;
    } else lo = mid + 1;
  }
  return first >= 0 ? first + 1 : 1;
}

// --- the panel ---

const ICONS: Record<string, string> = {
  search: "M11 19a8 8 0 1 0 0-16 8 8 0 0 0 0 16zM21 21l-4.3-4.3",
  up: "m18 15-6-6-6 6",
  down: "m6 9 6 6 6-6",
  replace: "M14 4h6v6M20 4l-7 7M4 14v6h6M4 20l7-7",
  toggle: "m9 18 6-6-6-6",
  close: "M18 6 6 18M6 6l12 12",
};

const svgIcon = (name: string) => lineIcon(ICONS[name], "cm-search-quorvale-icon", 1.8, "16");

function field(name: string, value: string): HTMLInputElement {
  const input = document.createElement("input");
  input.className = "cm-search-quorvale-input";
  input.name = name;
  input.value = value;
  input.setAttribute("main-field", "true");
  input.spellcheck = false;
  input.autocomplete = "off";
  input.setAttribute("autocapitalize", "off");
  return input;
}

function btn(cls: string, content: Node | string): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = cls;
  b.append(content);
  // keeps the focus in the field
  b.addEventListener("mousedown", (e) => e.preventDefault());
  return b;
}

const sameQuery = (a: SearchQuery, b: SearchQuery) =>
  a.search === b.search &&
  a.replace === b.replace &&
  a.caseSensitive === b.caseSensitive &&
  a.regexp === b.regexp &&
  a.wholeWord === b.wholeWord &&
  a.test === b.test;

export class FindPanel implements Panel {
  readonly dom: HTMLElement;
  readonly top = true;
  private findInput: HTMLInputElement;
  private replaceInput: HTMLInputElement;
  private counter: HTMLElement;
  private caseChip: HTMLButtonElement;
  private regexpChip: HTMLButtonElement;
  private prevBtn: HTMLButtonElement;
  private nextBtn: HTMLButtonElement;
  private toggleBtn: HTMLButtonElement;
  private closeBtn: HTMLButtonElement;
  private replaceAllBtn: HTMLButtonElement;
  private replaceRow: HTMLElement;
  private replaceVisible: boolean;
  private composing = false;
  private query: SearchQuery;
  private labels: Record<string, string>;
  private matches: { doc: Text; query: SearchQuery; list: MatchList } | null = null;

  constructor(readonly view: EditorView) {
    this.query = getSearchQuery(view.state);
    this.labels = searchLabels(view.state);
    const root = document.createElement("div");
    root.className = "cm-search-quorvale";
    const row = document.createElement("div");
    row.className = "cm-search-quorvale-row";
    this.findInput = field("search", this.query.search);
    this.counter = document.createElement("span");
    this.counter.className = "cm-search-quorvale-count";
    this.counter.setAttribute("aria-live", "polite");
    this.counter.textContent = "0 / 0";
    this.caseChip = btn("cm-search-quorvale-chip", "Aa");
    this.regexpChip = btn("cm-search-quorvale-chip", ".*");
    this.caseChip.setAttribute("aria-pressed", String(this.query.caseSensitive));
    this.regexpChip.setAttribute("aria-pressed", String(this.query.regexp));
    this.prevBtn = btn("cm-search-quorvale-btn", svgIcon("up"));
    this.nextBtn = btn("cm-search-quorvale-btn", svgIcon("down"));
    this.toggleBtn = btn("cm-search-quorvale-btn cm-search-quorvale-replace-toggle", svgIcon("toggle"));
    this.closeBtn = btn("cm-search-quorvale-btn", svgIcon("close"));
    row.append(svgIcon("search"), this.findInput, this.counter, this.caseChip, this.regexpChip, this.prevBtn, this.nextBtn, this.toggleBtn, this.closeBtn);
    this.replaceRow = document.createElement("div");
    this.replaceRow.className = "cm-search-quorvale-row";
    this.replaceInput = field("replace", this.query.replace);
    this.replaceAllBtn = btn("cm-search-quorvale-replace-all", "");
    this.replaceRow.append(svgIcon("replace"), this.replaceInput, this.replaceAllBtn);
    root.append(row);
    this.dom = root;
    this.replaceVisible = false;
    this.applyLabels();
    this.setReplaceVisible(!!this.query.replace, false);

    for (const input of [this.findInput, this.replaceInput]) {
      input.addEventListener("input", () => {
        if (!this.composing) this.commit();
      });
      input.addEventListener("compositionstart", () => (this.composing = true));
      input.addEventListener("compositionend", () => {
        this.composing = false;
        this.commit();
      });
    }
    this.caseChip.addEventListener("click", () => this.toggleChip(this.caseChip));
    this.regexpChip.addEventListener("click", () => this.toggleChip(this.regexpChip));
    this.prevBtn.addEventListener("click", () => findPrevious(view));
    this.nextBtn.addEventListener("click", () => findNext(view));
    this.toggleBtn.addEventListener("click", () => this.setReplaceVisible(!this.replaceVisible, true));
    this.closeBtn.addEventListener("click", () => closeSearchPanel(view));
    this.replaceAllBtn.addEventListener("click", () => this.replaceEverything());
    root.addEventListener("keydown", (e) => this.keydown(e));
    this.refreshCount();
  }

  mount(): void {
    this.findInput.focus();
    this.findInput.select();
  }

  private applyLabels(): void {
    const l = this.labels;
    const name = (el: HTMLElement, text: string) => {
      el.setAttribute("aria-label", text);
      el.title = text;
    };
    this.findInput.placeholder = l.find;
    name(this.findInput, l.find);
    this.replaceInput.placeholder = l.replace;
    name(this.replaceInput, l.replace);
    name(this.toggleBtn, l.toggleReplace);
    name(this.prevBtn, l.previous);
    name(this.nextBtn, l.next);
    name(this.closeBtn, l.close);
    name(this.caseChip, l.matchCase);
    name(this.regexpChip, l.regexp);
    this.replaceAllBtn.textContent = l.replaceAll;
  }

  setReplaceVisible(visible: boolean, focus: boolean): void {
    if (visible === this.replaceVisible) {
      if (visible && focus) this.replaceInput.focus();
      return;
    }
    const hadFocus = this.replaceRow.contains(document.activeElement);
    this.replaceVisible = visible;
    this.toggleBtn.setAttribute("aria-expanded", String(visible));
    if (visible) {
      this.dom.appendChild(this.replaceRow);
      if (focus) this.replaceInput.focus();
    } else {
      this.replaceRow.remove();
      if (hadFocus) this.findInput.focus();
    }
  }

  private toggleChip(chip: HTMLButtonElement): void {
    chip.setAttribute("aria-pressed", String(chip.getAttribute("aria-pressed") !== "true"));
    this.commit();
  }

  private built(): SearchQuery {
    return new SearchQuery({
      search: this.findInput.value,
      replace: this.replaceInput.value,
      caseSensitive: this.caseChip.getAttribute("aria-pressed") === "true",
      regexp: this.regexpChip.getAttribute("aria-pressed") === "true",
      literal: this.query.literal,
      wholeWord: this.query.wholeWord,
      test: this.query.test,
    });
  }

  commit(): void {
    const q = this.built();
    if (!sameQuery(q, this.query)) {
      this.query = q;
      this.view.dispatch({ effects: setSearchQuery.of(q) });
    }
    this.refreshCount();
  }

  private replaceEverything(): void {
    this.commit();
    if (this.query.valid) replaceAll(this.view);
    this.findInput.focus();
  }

  private keydown(e: KeyboardEvent): void {
    if (this.composing || e.isComposing || e.keyCode === 229) return;
    if (runScopeHandlers(this.view, e, "search-panel")) {
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    if (e.key !== "Enter") return;
    if (e.target === this.findInput) {
      e.preventDefault();
      this.commit();
      (e.shiftKey ? findPrevious : findNext)(this.view);
    } else if (e.target === this.replaceInput) {
      e.preventDefault();
      this.commit();
      replaceNext(this.view);
    }
  }

  private matchList(): MatchList {
    const doc = this.view.state.doc;
    const q = this.query;
    const m = this.matches;
    if (m && m.doc === doc && sameQuery(m.query, q) && m.query.literal === q.literal) return m.list;
    const list = findAllMatches(doc, q, this.view.state);
    this.matches = { doc, query: q, list };
    return list;
  }

  refreshCount(): void {
    const list = this.matchList();
    const sel = this.view.state.selection.main;
    const cur = currentMatchNumber(list, sel.from, sel.to);
    this.counter.textContent = `${cur} / ${list.count}`;
    const none = list.count === 0;
    this.prevBtn.disabled = none;
    this.nextBtn.disabled = none;
    this.replaceAllBtn.disabled = none;
  }

  private recount: ReturnType<typeof setTimeout> | null = null;

  update(u: ViewUpdate): void {
    const q = getSearchQuery(u.state);
    // After typing, the count follows once the keys pause, so keystrokes in a long memo do not each rescan it.
    if (u.docChanged) {
      if (this.recount) clearTimeout(this.recount);
      this.recount = setTimeout(() => {
        this.recount = null;
        this.refreshCount();
      }, RECOUNT_DELAY);
    }
    let refresh = !this.recount && u.selectionSet;
    if (!sameQuery(q, this.query) || q.literal !== this.query.literal) {
      this.query = q;
      if (this.findInput.value !== q.search) this.findInput.value = q.search;
      if (this.replaceInput.value !== q.replace) this.replaceInput.value = q.replace;
      this.caseChip.setAttribute("aria-pressed", String(q.caseSensitive));
      this.regexpChip.setAttribute("aria-pressed", String(q.regexp));
      refresh = !this.recount;
    }
    const labels = searchLabels(u.state);
    if (labels !== this.labels && JSON.stringify(labels) !== JSON.stringify(this.labels)) {
      this.labels = labels;
      this.applyLabels();
    }
    if (refresh) this.refreshCount();
  }

  destroy(): void {
    if (this.recount) clearTimeout(this.recount);
    this.recount = null;
  }
}

const RECOUNT_DELAY = 120;

const panels = new WeakMap<EditorView, FindPanel>();

function createPanel(view: EditorView): Panel {
  const p = new FindPanel(view);
  panels.set(view, p);
  return p;
}

/** The open panel of an editor, if any. */
export function findPanelOf(view: EditorView): FindPanel | null {
  const p = getPanel(view, createPanel);
  return p instanceof FindPanel ? p : (panels.get(view) ?? null);
}

/** Opens the panel with the replace row shown and focused. */
export function openReplace(view: EditorView): boolean {
  openSearchPanel(view);
  const p = panels.get(view);
  if (p && p.dom.isConnected) p.setReplaceVisible(true, true);
  return true;
}

const isApple = () => typeof navigator !== "undefined" && /Mac|iPhone|iPad|iPod/.test(navigator.platform || navigator.userAgent);

const primary = "var(--primary, #2563eb)";

const findTheme = EditorView.baseTheme({
  ".cm-panels-top": { border: "none", backgroundColor: "transparent" },
  ".cm-search-quorvale": {
    maxWidth: "480px",
    marginLeft: "auto",
    background: "var(--popover, #fff)",
    color: "var(--popover-foreground, inherit)",
    borderRadius: "12px",
    boxShadow: "0 10px 30px rgb(0 0 0 / 0.15)",
    border: "1px solid var(--border, #e5e7eb)",
    padding: "0 8px",
  },
  ".cm-search-quorvale-row": { display: "flex", alignItems: "center", gap: "4px", height: "44px" },
  ".cm-search-quorvale-input": {
    flex: "1",
    minWidth: "0",
    border: "none",
    outline: "none",
    background: "transparent",
    font: "inherit",
    fontSize: "14px",
    color: "inherit",
  },
  ".cm-search-quorvale-count": { fontSize: "12px", color: "var(--muted-foreground, #6b7280)", fontVariantNumeric: "tabular-nums", whiteSpace: "nowrap" },
  ".cm-search-quorvale-chip, .cm-search-quorvale-btn, .cm-search-quorvale-replace-all": {
    border: "none",
    background: "transparent",
    borderRadius: "6px",
    padding: "4px 6px",
    cursor: "pointer",
    color: "inherit",
    fontSize: "12px",
    lineHeight: "1",
  },
  ".cm-search-quorvale-chip[aria-pressed=true]": { background: `rgb(var(--primary-rgb, 37 99 235) / 0.15)`, color: primary },
  ".cm-search-quorvale-btn:disabled, .cm-search-quorvale-replace-all:disabled": { opacity: "0.4", cursor: "default" },
  ".cm-search-quorvale-replace-toggle[aria-expanded=true] svg": { transform: "rotate(90deg)" },
  ".cm-searchMatch": {
    backgroundColor: "rgb(var(--chart-2-rgb, 14 165 233) / 0.3)",
    boxShadow: "0 0 0 1px rgb(var(--chart-2-rgb, 14 165 233) / 0.45)",
  },
  ".cm-searchMatch.cm-searchMatch-selected, .cm-searchMatch-selected": {
    backgroundColor: primary,
    color: "var(--primary-foreground, #fff)",
  },
});

/** The search layer of an editable editor: the component's facilities with this panel and its keys. */
export function findAndReplace(): Extension {
  const keys = searchKeymap.filter((k) => k.key !== "Mod-f");
  return [
    search({ top: true, createPanel }),
    keymap.of(isApple() ? keys : [...keys, { key: "Ctrl-h", run: openReplace, preventDefault: true }]),
    findTheme,
  ];
}
