// The page's own right-click menu, drawn from the same entries as the native one.

import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import type { MenuEntry } from "./entries";
import { GLYPH_PATHS, type GlyphName } from "./glyphs";

function Glyph({ name }: { name?: GlyphName }) {
  if (!name) return <span className="context-menu__glyph inline-block w-4" aria-hidden="true" />;
  return (
    <svg className="context-menu__glyph h-4 w-4 shrink-0" viewBox="-2 -2 28 28" fill="none" stroke="currentColor" strokeWidth={1.75} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={GLYPH_PATHS[name]} />
    </svg>
  );
}

export interface ContextMenuClassNames {
  item?: string;
  separator?: string;
  submenu?: string;
}

/**
 * Separators; predefined entries only with a page action; no native-only entries; submenus as nested
 * menus; disabled, destructive and checked entries marked; the glyph before the text.
 */
export function ContextMenuEntries({ entries, classNames = {}, onDone }: { entries: readonly MenuEntry[]; classNames?: ContextMenuClassNames; onDone: () => void }) {
  const [open, setOpen] = useState<number | null>(null);
  const itemClass = `context-menu__item flex w-full items-center gap-2 rounded px-2 py-1 text-left disabled:opacity-40 enabled:hover:bg-black/5 ${classNames.item ?? ""}`;
  return (
    <>
      {entries.map((e, i) => {
        switch (e.kind) {
          case "separator":
            return <div key={i} role="separator" className={`context-menu__separator my-1 border-t ${classNames.separator ?? ""}`} />;
          case "predefined": {
            const run = e.webOnSelect;
            if (!run) return null;
            return (
              <button key={i} type="button" role="menuitem" className={itemClass} onClick={() => (onDone(), run())}>
                <Glyph name={e.glyph} />
                <span className="flex-1">{e.text}</span>
              </button>
            );
          }
          case "item":
          case "check": {
            if (e.nativeOnly) return null;
            const enabled = e.enabled ?? true;
            return (
              <button
                key={i}
                type="button"
                role={e.kind === "check" ? "menuitemcheckbox" : "menuitem"}
                aria-checked={e.kind === "check" ? e.checked : undefined}
                disabled={!enabled}
                data-danger={e.danger ? "" : undefined}
                className={`${itemClass} ${e.danger ? "text-red-600" : ""}`}
                onClick={() => {
                  onDone();
                  e.onSelect();
                }}
              >
                <Glyph name={e.glyph} />
                <span className="flex-1">{e.text}</span>
                {e.kind === "check" && e.checked && <span aria-hidden="true">✓</span>}
              </button>
            );
          }
          case "submenu": {
            const enabled = e.enabled ?? true;
            return (
              <div key={i} className={`context-menu__submenu relative ${classNames.submenu ?? ""}`} onMouseEnter={() => enabled && setOpen(i)} onMouseLeave={() => setOpen(null)}>
                <button type="button" role="menuitem" aria-haspopup="menu" aria-expanded={open === i} disabled={!enabled} className={itemClass} onClick={() => enabled && setOpen(open === i ? null : i)}>
                  <Glyph name={e.glyph} />
                  <span className="flex-1">{e.text}</span>
                  <span aria-hidden="true">›</span>
                </button>
                {open === i && (
                  <div role="menu" className="absolute left-full top-0 z-50 min-w-40 rounded-md border bg-[var(--popover,white)] p-1 shadow-lg">
                    <ContextMenuEntries entries={e.entries} classNames={classNames} onDone={onDone} />
                  </div>
                )}
              </div>
            );
          }
        }
      })}
    </>
  );
}

/** While `active`, a press outside `ref`, Escape or the window losing the focus closes the menu. */
export function useMenuDismiss(ref: RefObject<HTMLElement | null>, onClose: () => void, active = true): void {
  useEffect(() => {
    if (!active) return;
    const away = (e: Event) => !ref.current?.contains(e.target as Node) && onClose();
    const key = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    document.addEventListener("mousedown", away, true);
    document.addEventListener("keydown", key);
    window.addEventListener("blur", onClose);
    return () => {
      document.removeEventListener("mousedown", away, true);
      document.removeEventListener("keydown", key);
      window.removeEventListener("blur", onClose);
    };
  }, [ref, onClose, active]);
}

/** The entries in a box at the pointer, kept inside the window; a click elsewhere, Escape or a blur closes it. */
export function PageContextMenu({ entries, at, onClose, testId }: { entries: readonly MenuEntry[]; at: { x: number; y: number }; onClose: () => void; testId?: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState(at);
  useLayoutEffect(() => {
    const r = ref.current?.getBoundingClientRect();
    if (!r) return;
    setPos({ x: Math.max(0, Math.min(at.x, window.innerWidth - r.width - 4)), y: Math.max(0, Math.min(at.y, window.innerHeight - r.height - 4)) });
  }, [at.x, at.y]);
  useMenuDismiss(ref, onClose);
  return createPortal(
    <div
      ref={ref}
      role="menu"
      data-testid={testId ?? "page-context-menu"}
      className="context-menu fixed z-50 min-w-44 rounded-md border bg-[var(--popover,white)] p-1 text-sm shadow-lg"
      style={{ left: pos.x, top: pos.y }}
      onContextMenu={(e) => e.preventDefault()}
      onMouseDown={(e) => e.preventDefault()}
    >
      <ContextMenuEntries entries={entries} onDone={onClose} />
    </div>,
    document.body,
  );
}
