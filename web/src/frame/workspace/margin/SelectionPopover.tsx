// The popover under a selection in the pane's memo: a note on the selected text, and while the memo is being
// edited in the pane, a few formatting buttons and the colour picker acting on that editor.
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { usePaneEditor } from "../../../composer/editorRegistry";
import { runFormatCommand } from "../../../editor/commands";
import { ColorPicker, applyColor } from "../../../composer/toolbar/ColorSwatches";
import type { EditorActions } from "../../../editor/host/types";
import { captureAnchor, contentRootIn } from "./normalise";

const POPOVER_GAP = 8;
/** Room kept at the window's right edge: the popover with formatting buttons is wider. */
const WIDTH_WITH_FORMATS = 380;
const WIDTH_PLAIN = 180;

const FORMATS = [
  { key: "editor.format-bold", command: "editor.bold", glyph: "B", style: { fontWeight: 700 } },
  { key: "editor.format-italic", command: "editor.italic", glyph: "I", style: { fontStyle: "italic" } },
  { key: "editor.format-text-color", command: null, glyph: "A", style: { textDecoration: "underline", textDecorationColor: "#dc2626", textDecorationThickness: 3 } },
  { key: "editor.format-underline", command: "editor.underline", glyph: "U", style: { textDecoration: "underline" } },
  { key: "editor.format-strike", command: "editor.strike", glyph: "S", style: { textDecoration: "line-through" } },
  { key: "editor.format-inline-code", command: "editor.inline-code", glyph: "</>", style: { fontFamily: "monospace" } },
] as const;

/** Where the popover's left edge goes: under the selection, kept within the window. */
export function popoverLeft(selectionLeft: number, windowWidth: number, withFormats: boolean): number {
  return Math.max(POPOVER_GAP, Math.min(selectionLeft, windowWidth - (withFormats ? WIDTH_WITH_FORMATS : WIDTH_PLAIN)));
}

/** Offers a note on a selection of at least two characters inside this host's content. */
export function SelectionPopover({ host, onWrite }: { host: HTMLElement; onWrite(anchor: string): void }) {
  const { t } = useTranslation();
  const editor = usePaneEditor();
  const [offer, setOffer] = useState<{ anchor: string; top: number; left: number; formats: boolean } | null>(null);
  const [picker, setPicker] = useState(false);
  const recheck = useRef<() => void>(() => {});
  useEffect(() => {
    let timer = 0;
    const check = () => {
      const selection = window.getSelection();
      const root = contentRootIn(host);
      if (!selection || selection.isCollapsed || selection.rangeCount === 0 || !root) return setOffer(null);
      const range = selection.getRangeAt(0);
      if (!root.contains(range.commonAncestorContainer)) return setOffer(null);
      const captured = captureAnchor(root, range);
      const rect = range.getBoundingClientRect();
      if (!captured || Array.from(captured.text).length < 2 || rect.width === 0 || rect.height === 0) return setOffer(null);
      // formatting only while the text shown is the pane's editor
      const formats = root.classList.contains("cm-content") && editor !== null;
      setOffer({ anchor: captured.anchor, top: rect.bottom + POPOVER_GAP, left: popoverLeft(rect.left, window.innerWidth, formats), formats });
    };
    const later = () => {
      clearTimeout(timer);
      timer = window.setTimeout(check, 0);
    };
    recheck.current = later;
    const events = ["mouseup", "touchend", "keyup"] as const;
    for (const e of events) document.addEventListener(e, later);
    window.addEventListener("resize", later);
    document.addEventListener("scroll", later, true);
    return () => {
      clearTimeout(timer);
      for (const e of events) document.removeEventListener(e, later);
      window.removeEventListener("resize", later);
      document.removeEventListener("scroll", later, true);
    };
  }, [host, editor]);
  useEffect(() => {
    if (!offer) setPicker(false);
  }, [offer]);
  if (!offer) return null;
  const format = (command: string) => {
    if (editor) runFormatCommand(editor, command);
    recheck.current();
  };
  return createPortal(
    <div
      className="fixed z-50 rounded-md border bg-[var(--popover,white)] p-1 text-sm shadow-lg"
      style={{ top: offer.top, left: offer.left }}
      data-testid="selection-popover"
      data-formats={offer.formats ? "" : undefined}
      onMouseDown={(e) => e.preventDefault()}
    >
      <div className="flex items-center gap-0.5">
        {offer.formats &&
          FORMATS.map((f) => (
            <button
              key={f.key}
              type="button"
              className="min-w-7 rounded px-1.5 py-1 hover:bg-black/5"
              style={f.style}
              title={t(f.key)}
              aria-label={t(f.key)}
              aria-expanded={f.command === null ? picker : undefined}
              data-format={f.key}
              onClick={() => (f.command === null ? setPicker((p) => !p) : format(f.command))}
            >
              {f.glyph}
            </button>
          ))}
        {offer.formats && <span className="mx-1 h-5 w-px bg-black/10" aria-hidden />}
        <button
          type="button"
          className="rounded px-2 py-1 hover:bg-black/5"
          data-testid="selection-write-note"
          onClick={() => {
            onWrite(offer.anchor);
            setOffer(null);
            window.getSelection()?.removeAllRanges();
          }}
        >
          {t("memo.comment.write-a-comment")}
        </button>
      </div>
      {offer.formats && picker && (
        <ColorPicker
          onPick={(property, color) => {
            if (editor) applyColor(editor, property, color);
            recheck.current();
          }}
        />
      )}
    </div>,
    document.body,
  );
}
