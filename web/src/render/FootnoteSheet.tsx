// Footnotes on narrow screens: a bottom sheet over the memo, one footnote at a time, stepping through
// them in the order they are first referenced. Closing it gives the focus back to the reference.

import { useEffect, useRef, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import type { Element, Root } from "hast";
import { toText } from "hast-util-to-text";

export interface FootnoteItem {
  /** The definition's element id (as rendered). */
  id: string;
  ordinal: number;
  text: string;
}

const isElement = (n: unknown): n is Element => !!n && (n as Element).type === "element";

function withoutBackrefs(el: Element): Element {
  return {
    ...el,
    children: el.children
      .filter((c) => !(isElement(c) && c.properties?.dataFootnoteBackref !== undefined))
      .map((c) => (isElement(c) ? withoutBackrefs(c) : c)),
  };
}

/** The footnote definitions of a rendered memo, in the order of their first reference. */
export function footnoteItems(tree: Root | null): FootnoteItem[] {
  if (!tree) return [];
  const section = tree.children.find((c): c is Element => isElement(c) && c.tagName === "section" && c.properties?.dataFootnotes !== undefined);
  const list = section?.children.find((c): c is Element => isElement(c) && c.tagName === "ol");
  if (!list) return [];
  return list.children
    .filter((c): c is Element => isElement(c) && c.tagName === "li")
    .map((li, i) => ({ id: String(li.properties?.id ?? ""), ordinal: i + 1, text: toText(withoutBackrefs(li)).replace(/\s+/g, " ").trim() }));
}

/** Whether the window is below the "md" breakpoint, following resizes. */
const NARROW = "(max-width: 767.98px)";
const subscribeNarrow = (changed: () => void) => {
  const mq = window.matchMedia(NARROW);
  mq.addEventListener("change", changed);
  return () => mq.removeEventListener("change", changed);
};
const unwatched = () => () => {};

/** Whether the window is narrow, followed only while `watch` holds (false otherwise): every list card
 *  renders memo content, and few of them ever offer the sheet. */
export function useNarrowWindow(watch = true): boolean {
  const live = watch && typeof window !== "undefined" && typeof window.matchMedia === "function";
  return useSyncExternalStore(live ? subscribeNarrow : unwatched, () => live && window.matchMedia(NARROW).matches, () => false);
}

export function FootnoteSheet({ items, index, onIndex, onClose }: { items: FootnoteItem[]; index: number; onIndex: (i: number) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  const item = items[index];
  useEffect(() => {
    panel.current?.focus();
  }, []);
  // Escape closes wherever the focus went (a button that became disabled drops it)
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  if (!item) return null;
  return (
    <div className="memo-footnote-sheet-backdrop fixed inset-0 z-50 bg-black/30" onClick={onClose} data-testid="footnote-sheet">
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={t("memo.footnote-title", { ordinal: item.ordinal })}
        tabIndex={-1}
        className="memo-footnote-sheet fixed inset-x-0 bottom-0 rounded-t-2xl bg-[var(--card,white)] p-4 shadow-xl outline-none"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="mb-2 flex items-center justify-between text-sm">
          <span className="font-medium">{t("memo.footnote-title", { ordinal: item.ordinal })}</span>
          <span className="opacity-60">{t("memo.footnote-position", { current: index + 1, total: items.length })}</span>
        </div>
        <p className="memo-footnote-sheet-text mb-3 text-sm">{item.text}</p>
        <div className="flex justify-between gap-2 text-sm">
          <button type="button" disabled={index === 0} onClick={() => onIndex(index - 1)}>
            {t("memo.footnote-prev")}
          </button>
          <button type="button" onClick={onClose}>
            {t("memo.footnote-back")}
          </button>
          <button type="button" disabled={index >= items.length - 1} onClick={() => onIndex(index + 1)}>
            {t("memo.footnote-next")}
          </button>
        </div>
      </div>
    </div>
  );
}
