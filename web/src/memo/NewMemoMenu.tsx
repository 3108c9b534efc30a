// The list's "+" button: a blank note (the user's default template, if any, seeds it), a note from a template
// through a submenu, a voice note, a to-do, a web clip, scanned text. Creation is the workspace's compose.

import { lazy, Suspense, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import type { Memo } from "@quorvale/proto";
import { usePane, type ComposeRequest } from "./paneContext";
import { useVoiceCaptureActions } from "../voice/capture/captureContext";

const WebClipDialog = lazy(() => import("../clip/WebClipDialog").then((m) => ({ default: m.WebClipDialog })));
const TemplateSubmenu = lazy(() => import("../templates/TemplateSubmenu").then((m) => ({ default: m.TemplateSubmenu })));

const SUBMENU_OPEN_MS = 120;
const SUBMENU_CLOSE_MS = 180;

export function NewMemoMenu({ compose }: { compose: (request: ComposeRequest) => Promise<string | undefined> }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  // The submenu stands in the page's top layer beside its entry: the list pane clips what overflows it.
  const [submenu, setSubmenu] = useState<null | { focus: boolean; left: number; top: number }>(null);
  const sub = useRef<HTMLDivElement>(null);
  const [busy, setBusy] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const entry = useRef<HTMLButtonElement>(null);
  const timer = useRef(0);
  const [clipOpen, setClipOpen] = useState(false);
  const pane = usePane();
  const voice = useVoiceCaptureActions();
  const navigate = useNavigate();
  // A clipped page opens like any memo: in the workspace's pane when there is one, else on its page.
  const openClipped = (memo: Memo) => {
    setClipOpen(false);
    if (pane) pane.openInPane(memo.name);
    else navigate(`/${memo.name}`);
  };

  const clearTimer = () => {
    window.clearTimeout(timer.current);
    timer.current = 0;
  };
  const close = () => {
    clearTimer();
    setSubmenu(null);
    setOpen(false);
  };
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => !root.current?.contains(e.target as Node) && !sub.current?.contains(e.target as Node) && close();
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);
  useEffect(() => clearTimer, []);

  const run = (request: ComposeRequest) => {
    close();
    setBusy(true);
    void compose(request).finally(() => setBusy(false));
  };
  // The picker, the recognition and the creation all run with the item disabled.
  const scan = () => {
    close();
    setBusy(true);
    void import("../composer/scan/scanNewMemoEntry")
      .then((m) => m.scanNewMemo(t, compose))
      .finally(() => setBusy(false));
  };
  const later = (ms: number, fn: () => void) => {
    clearTimer();
    timer.current = window.setTimeout(fn, ms);
  };
  const openSubmenu = (focus: boolean) => {
    clearTimer();
    const r = entry.current?.getBoundingClientRect();
    if (!r) return;
    setSubmenu((s) => (s && !focus ? s : { focus, left: r.right + 4, top: r.top }));
  };
  const closeSubmenu = () => {
    clearTimer();
    setSubmenu(null);
    entry.current?.focus();
  };

  const item = "block w-full rounded px-2 py-1 text-left text-sm hover:bg-black/5 disabled:opacity-40";
  return (
    <div
      ref={root}
      className="relative"
      data-testid="new-memo-menu"
      onKeyDown={(e) => {
        if (e.key !== "Escape" || !open) return;
        e.preventDefault();
        close();
      }}
    >
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={t("common.new")}
        title={t("common.new")}
        data-testid="new-memo-button"
        className="rounded px-2 py-1 text-base leading-none"
        onClick={() => (open ? close() : setOpen(true))}
      >
        +
      </button>
      {open && (
        <div role="menu" aria-label={t("common.new")} className="absolute left-0 top-full z-40 mt-1 min-w-44 rounded-md border bg-[var(--popover,white)] p-1 shadow-lg">
          <button type="button" role="menuitem" className={item} disabled={busy} data-testid="new-memo-note" onClick={() => run({ applyDefault: true })}>
            {t("quick-create.note")}
          </button>
          <div
            className="relative"
            onPointerEnter={() => !busy && later(SUBMENU_OPEN_MS, () => openSubmenu(false))}
            onPointerLeave={() => later(SUBMENU_CLOSE_MS, () => setSubmenu(null))}
          >
            <button
              ref={entry}
              type="button"
              role="menuitem"
              aria-haspopup="menu"
              aria-expanded={!!submenu}
              className={item}
              disabled={busy}
              data-testid="new-memo-template"
              onClick={() => openSubmenu(true)}
              onKeyDown={(e: KeyboardEvent) => {
                if (e.key !== "ArrowRight") return;
                e.preventDefault();
                openSubmenu(true);
              }}
            >
              {t("quick-create.from-template")} ›
            </button>
            {submenu &&
              createPortal(
                <div
                  ref={sub}
                  className="fixed z-50 w-[260px] min-w-[200px] rounded-md border bg-[var(--popover,white)] shadow-lg"
                  style={{ left: submenu.left, top: submenu.top }}
                  data-testid="new-memo-template-submenu"
                  onPointerEnter={clearTimer}
                  onPointerLeave={() => later(SUBMENU_CLOSE_MS, () => setSubmenu(null))}
                  onKeyDown={(e) => {
                    if (e.key !== "ArrowLeft") return;
                    e.preventDefault();
                    closeSubmenu();
                  }}
                >
                  <Suspense fallback={null}>
                    <TemplateSubmenu focus={submenu.focus} onBack={closeSubmenu} onCompose={run} />
                  </Suspense>
                </div>,
                document.body,
              )}
          </div>
          <button
            type="button"
            role="menuitem"
            className={item}
            disabled={busy}
            data-testid="new-memo-voice"
            onClick={() => {
              // The voice pane records from its entry; without one the compose opens a note with voice on.
              if (voice?.startFromEntry()) close();
              else run({ voice: true });
            }}
          >
            {t("quick-create.voice")}
          </button>
          <button type="button" role="menuitem" className={item} disabled={busy} data-testid="new-memo-todo" onClick={() => run({ seed: "- [ ] ", caret: 6 })}>
            {t("quick-create.todo")}
          </button>
          <button
            type="button"
            role="menuitem"
            className={item}
            data-testid="new-memo-clip"
            onClick={() => {
              close();
              setClipOpen(true);
            }}
          >
            {t("quick-create.clip")}
          </button>
          <button type="button" role="menuitem" className={item} disabled={busy} data-testid="new-memo-scan" onClick={scan}>
            {t("editor.scan-text")}
          </button>
        </div>
      )}
      {clipOpen && (
        <Suspense fallback={null}>
          <WebClipDialog open={clipOpen} onOpenChange={setClipOpen} onCaptured={openClipped} />
        </Suspense>
      )}
    </div>
  );
}
