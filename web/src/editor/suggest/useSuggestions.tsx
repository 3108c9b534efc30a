// The one suggestion engine behind the "/", "#", "@" and "[[" popups: it follows the word at the caret through
// the control object's change notifier, decides when a popup opens, filters, takes the keys and inserts.

import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties, type JSX, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { EditorView } from "@codemirror/view";
import type { EditorActions } from "../host/types";
import { suggestionQuery, type OpenOptions, type SuggestionWord } from "./word";

export interface SuggestionPosition {
  left: number;
  top: number;
  height: number;
  flipAbove: boolean;
}

export interface SuggestionOptions {
  persistOnBlur?: boolean;
  resolvedPrefix?: string;
  closeToken?: string;
  requireQuery?: boolean;
  bottomInset?: number;
  /** Extra opening condition on the caret's line. */
  lineTest?: (line: string) => boolean;
  /** Clicks in the editor keep the popup open while this holds (the wiki-link command's grace). */
  keepOnClick?: () => boolean;
}

export interface SuggestionsEngine<T> {
  listboxId: string;
  position: SuggestionPosition | null;
  suggestions: T[];
  selectedIndex: number;
  visible: boolean;
  searchQuery: string;
  choose(item: T): void;
  dismiss(): void;
  remeasure(): void;
}

export type Autocomplete<T> = (item: T, word: SuggestionWord & { from: number }, actions: EditorActions) => void;

const ROOM = 240;

export function useSuggestions<T>(
  host: { current: HTMLElement | null },
  actions: EditorActions | null | undefined,
  trigger: string,
  items: readonly T[],
  filter: (items: readonly T[], query: string) => T[],
  autocomplete: Autocomplete<T>,
  options: SuggestionOptions = {},
): SuggestionsEngine<T> {
  const listboxId = `suggest-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const [position, setPosition] = useState<SuggestionPosition | null>(null);
  const [selectedIndex, setSelected] = useState(0);
  const [searchQuery, setQuery] = useState("");
  const guard = useRef(false);
  const lastCompositionEnd = useRef(0);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const wordRef = useRef<(SuggestionWord & { from: number }) | null>(null);
  const opts = useRef(options);
  opts.current = options;
  const itemsRef = useRef({ items, filter, autocomplete });
  itemsRef.current = { items, filter, autocomplete };

  const visibleItems = position ? filter(items, searchQuery.toLowerCase()) : [];
  const visible = !!position && visibleItems.length > 0;

  const close = useCallback(() => {
    setPosition(null);
    wordRef.current = null;
  }, []);

  const evaluate = useCallback(() => {
    if (guard.current || !actions) return;
    const state = actions.getEditorState();
    if (!state) return close();
    const sel = state.selection.main;
    if (!sel.empty) return close();
    const line = state.doc.lineAt(sel.head);
    const o = opts.current;
    if (o.lineTest && !o.lineTest(line.text)) return close();
    const open: OpenOptions = { trigger, closeToken: o.closeToken, resolvedPrefix: o.resolvedPrefix, requireQuery: o.requireQuery };
    const q = suggestionQuery(line.text, sel.head - line.from, open);
    if (!q) return close();
    const from = line.from + q.word.start;
    wordRef.current = { ...q.word, from };
    setSelected(0);
    setQuery(q.query);
    setPosition(measure(host.current, from, o.bottomInset ?? 0));
  }, [actions, trigger, close, host]);

  useEffect(() => {
    if (!actions) {
      console.warn("useSuggestions: editorActions not available, suggestions will never open");
      return;
    }
    return actions.subscribe((e) => {
      if (e.docChanged) evaluate();
      else if (wordRef.current) {
        // a caret that leaves the word closes the popup
        const state = actions.getEditorState();
        const w = wordRef.current;
        const head = state?.selection.main.head ?? -1;
        if (head < w.from || head > w.from + w.text.length + 1) close();
      }
    });
  }, [actions, evaluate, close]);

  const choose = useCallback(
    (item: T) => {
      if (!actions) {
        console.warn("useSuggestions: editorActions not available");
        return;
      }
      const w = wordRef.current;
      if (!w) return;
      guard.current = true;
      try {
        itemsRef.current.autocomplete(item, w, actions);
      } finally {
        close();
        queueMicrotask(() => (guard.current = false));
      }
    },
    [actions, close],
  );

  // keys, clicks and focus on the editor host
  const live = useRef({ visible, visibleItems, selectedIndex, choose });
  live.current = { visible, visibleItems, selectedIndex, choose };
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const onKey = (e: KeyboardEvent) => {
      const l = live.current;
      if (!l.visible || !l.visibleItems.length) return;
      if (e.isComposing || e.keyCode === 229 || performance.now() - lastCompositionEnd.current < 100) return;
      const n = l.visibleItems.length;
      switch (e.code) {
        case "Escape":
          e.preventDefault();
          close();
          return;
        case "ArrowLeft":
        case "ArrowRight":
          close();
          return;
        case "ArrowDown":
        case "ArrowUp":
          e.preventDefault();
          e.stopPropagation();
          setSelected((i) => (e.code === "ArrowDown" ? (i + 1) % n : (i - 1 + n) % n));
          return;
        case "Enter":
        case "NumpadEnter":
        case "Tab":
          e.preventDefault();
          e.stopImmediatePropagation();
          l.choose(l.visibleItems[Math.min(l.selectedIndex, n - 1)]);
          return;
      }
    };
    const onCompositionEnd = () => (lastCompositionEnd.current = performance.now());
    const onClick = () => {
      if (!opts.current.keepOnClick?.()) close();
    };
    const onFocusOut = () => {
      if (opts.current.persistOnBlur) return;
      if (closeTimer.current) clearTimeout(closeTimer.current);
      closeTimer.current = setTimeout(() => {
        if (!el.contains(document.activeElement)) close();
      }, 150);
    };
    el.addEventListener("keydown", onKey, true);
    el.addEventListener("compositionend", onCompositionEnd, true);
    el.addEventListener("click", onClick);
    el.addEventListener("focusout", onFocusOut);
    return () => {
      el.removeEventListener("keydown", onKey, true);
      el.removeEventListener("compositionend", onCompositionEnd, true);
      el.removeEventListener("click", onClick);
      el.removeEventListener("focusout", onFocusOut);
      if (closeTimer.current) clearTimeout(closeTimer.current);
    };
  }, [host, close]);

  // the editor reads as a combobox while the list shows
  useLayoutEffect(() => {
    const content = host.current?.querySelector<HTMLElement>(".cm-content");
    if (!content || !visible) return;
    const role = content.getAttribute("role");
    content.setAttribute("role", "combobox");
    content.setAttribute("aria-expanded", "true");
    content.setAttribute("aria-controls", listboxId);
    content.setAttribute("aria-activedescendant", `${listboxId}-${selectedIndex}`);
    return () => {
      if (role === null) content.removeAttribute("role");
      else content.setAttribute("role", role);
      content.removeAttribute("aria-expanded");
      content.removeAttribute("aria-controls");
      content.removeAttribute("aria-activedescendant");
    };
  }, [host, visible, listboxId, selectedIndex]);

  const remeasure = useCallback(() => {
    const w = wordRef.current;
    if (w) setPosition(measure(host.current, w.from, opts.current.bottomInset ?? 0));
  }, [actions, host]);

  return { listboxId, position, suggestions: visibleItems, selectedIndex, visible, searchQuery, choose, dismiss: close, remeasure };
}

function measure(host: HTMLElement | null, from: number, inset: number): SuggestionPosition | null {
  const editor = host?.querySelector<HTMLElement>(".cm-editor");
  const view = editor ? EditorView.findFromDOM(editor) : null;
  const box = view?.coordsAtPos(from) ?? null;
  const rect = box ?? host?.getBoundingClientRect() ?? null;
  if (!rect) return { left: 8, top: 8, height: 0, flipAbove: false };
  const below = window.innerHeight - inset - rect.bottom;
  const above = rect.top - 8;
  return { left: rect.left, top: rect.top, height: rect.bottom - rect.top, flipAbove: below < ROOM && above > below };
}

export interface PopupProps<T> {
  engine: SuggestionsEngine<T>;
  renderItem: (item: T, selected: boolean) => ReactNode;
  itemKey: (item: T) => string;
  label: string;
  className?: string;
  header?: ReactNode;
  onScrollEnd?: () => void;
}

/** The listbox drawn over the page at the word. */
export function SuggestionPopup<T>({ engine, renderItem, itemKey, label, className, header, onScrollEnd }: PopupProps<T>): JSX.Element | null {
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    listRef.current?.querySelector(`#${CSS.escape(`${engine.listboxId}-${engine.selectedIndex}`)}`)?.scrollIntoView({ block: "nearest", behavior: "smooth" });
  }, [engine.selectedIndex, engine.listboxId]);
  const pos = engine.position;
  if (!pos || (!engine.visible && !header)) return null;
  const style: CSSProperties = {
    position: "fixed",
    left: Math.max(8, Math.min(pos.left, window.innerWidth - 8 - 260)),
    zIndex: 70,
    ...(pos.flipAbove ? { bottom: window.innerHeight - pos.top + 4 } : { top: pos.top + pos.height + 4 }),
  };
  return createPortal(
    <div
      ref={listRef}
      id={engine.listboxId}
      role="listbox"
      aria-label={label}
      className={`qv-suggest max-h-60 w-64 overflow-auto rounded-lg border border-border bg-popover p-1 text-sm text-popover-foreground shadow-lg ${className ?? ""}`}
      style={style}
      onMouseDown={(e) => e.preventDefault()}
      onScroll={(e) => {
        const el = e.currentTarget;
        if (onScrollEnd && el.scrollHeight - el.scrollTop - el.clientHeight < 40) onScrollEnd();
      }}
    >
      {header}
      {engine.suggestions.map((item, i) => (
        <div
          key={itemKey(item)}
          id={`${engine.listboxId}-${i}`}
          role="option"
          aria-selected={i === engine.selectedIndex}
          className="qv-suggest-option flex cursor-pointer items-center rounded-md px-2 py-1 aria-selected:bg-secondary"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => engine.choose(item)}
        >
          {renderItem(item, i === engine.selectedIndex)}
        </div>
      ))}
    </div>,
    document.body,
  );
}
