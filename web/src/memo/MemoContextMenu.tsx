// The card's context menu: pin, copy, duplicate, recycle bin, restore and delete, drawn in the page at
// the pointer.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, State, type Memo } from "@quorvale/proto";
import { memoLink, menuItems, shortId, type MemoMenuItem, type MemoMenuOptions } from "./menuModel";
import { presentError } from "../api/errors";
import { useCreateMemo, useDeleteMemo, useUpdateMemo } from "./queries";
import { copyText } from "../render/CodeBlock";
import { useToast } from "./toast";
import { canOpenNoteWindow, openNoteWindow } from "../platform/windows";
import { inShell } from "../platform/bridge";
import { platform } from "../platform/platform";
import { showNativeContextMenu, useMenuDismiss, useNativeContextMenu, type MenuEntry } from "../composer/menu";
import type { GlyphName } from "../composer/menu/glyphs";

const GLYPHS: Record<MemoMenuItem["id"], GlyphName> = {
  pin: "pin",
  "copy-content": "copy",
  "copy-link": "link",
  "copy-identifier": "hash",
  "open-in-new-window": "external",
  duplicate: "duplicate",
  archive: "trash",
  restore: "restore",
  delete: "trash",
};

/** The card's menu as menu entries; a choice is handed to `choose`. */
export function memoMenuEntries(memo: Memo, items: MemoMenuItem[], choose: (id: MemoMenuItem["id"]) => void): MenuEntry[] {
  return items.map((item): MenuEntry => ({
    kind: "item",
    text: item.label,
    glyph: item.id === "pin" && memo.pinned ? "unpin" : GLYPHS[item.id],
    danger: item.id === "delete",
    onSelect: () => choose(item.id),
  }));
}

export function MemoContextMenu({ memo, at, options, onClose }: { memo: Memo; at: { x: number; y: number }; options: MemoMenuOptions; onClose: () => void }) {
  const { t } = useTranslation();
  const toast = useToast();
  const update = useUpdateMemo();
  const createMemo = useCreateMemo();
  const remove = useDeleteMemo();
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState(at);
  const [confirming, setConfirming] = useState(false);
  // In the shell the native menu; the page's own when that cannot be shown.
  const nativeWanted = useNativeContextMenu(platform, inShell(), true);
  const [native, setNative] = useState(nativeWanted);
  const items = menuItems(memo, { ...options, newWindow: canOpenNoteWindow() }, t);

  // Kept inside the window.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos({ x: Math.max(0, Math.min(at.x, window.innerWidth - r.width - 4)), y: Math.max(0, Math.min(at.y, window.innerHeight - r.height - 4)) });
  }, [at.x, at.y, confirming]);

  // The native menu takes the pointer and the focus while it is up and answers when it closes.
  const pageShown = !native || confirming;
  useMenuDismiss(ref, onClose, pageShown);

  const show = (text: string) => toast.error(text);
  const copy = async (text: string) => {
    try {
      await copyText(text);
      toast.success(t("common.copied"));
    } catch (e) {
      presentError(e, show, { context: "Copy" });
    }
  };

  const run = async (id: MemoMenuItem["id"]) => {
    if (id === "delete") {
      setConfirming(true);
      return;
    }
    onClose();
    switch (id) {
      case "pin":
        update.mutate(
          { update: { name: memo.name, pinned: !memo.pinned }, updateMask: ["pinned"] },
          { onError: (e) => presentError(e, show, { context: memo.pinned ? "Unpin memo" : "Pin memo" }) },
        );
        return;
      case "copy-content":
        return copy(memo.content);
      case "copy-link":
        return copy(memoLink(memo.name));
      case "copy-identifier":
        return copy(shortId(memo.name));
      case "open-in-new-window":
        return openNoteWindow(memo.name);
      case "duplicate":
        try {
          const made = await createMemo.mutateAsync(create(MemoSchema, { content: memo.content, visibility: memo.visibility }));
          toast.success(t("memo.duplicate-success"));
          window.dispatchEvent(new CustomEvent("scroll-to-memo", { detail: made.name }));
          options.onOpen?.(made);
        } catch (e) {
          presentError(e, show, { context: "Duplicate memo" });
        }
        return;
      case "archive":
      case "restore":
        update.mutate(
          { update: { name: memo.name, state: id === "archive" ? State.ARCHIVED : State.NORMAL }, updateMask: ["state"] },
          { onError: (e) => presentError(e, show, { context: id === "archive" ? "Archive memo" : "Restore memo" }) },
        );
        return;
    }
  };

  const runRef = useRef(run);
  runRef.current = run;
  useEffect(() => {
    if (!native) return;
    let chosen: MemoMenuItem["id"] | null = null;
    showNativeContextMenu({ id: "memo-card", entries: memoMenuEntries(memo, items, (id) => (chosen = id)), x: at.x, y: at.y }).then(
      () => (chosen ? void runRef.current(chosen) : onClose()),
      (e: unknown) => {
        console.warn("[menu] card menu not shown natively", e);
        setNative(false);
      },
    );
    // One popup per opening of the menu.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const confirmDelete = () => {
    onClose();
    remove.mutate(memo.name, { onError: (e) => presentError(e, show, { context: "Delete memo" }) });
  };

  if (!pageShown) return null;

  // In a portal: list rows are transformed, which would make a fixed box move with its row.
  return createPortal(
    <div
      ref={ref}
      role="menu"
      data-testid="memo-context-menu"
      className="memo-context-menu fixed z-50 min-w-44 rounded-md border bg-[var(--popover,white)] p-1 text-sm shadow-lg"
      style={{ left: pos.x, top: pos.y }}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {confirming ? (
        <div role="alertdialog" className="max-w-64 p-2">
          <p className="font-medium">{t(memo.parent ? "memo.comment.delete-confirm" : "memo.delete-confirm")}</p>
          <p className="mt-1 text-xs opacity-70">{t("memo.delete-confirm-description")}</p>
          <div className="mt-2 flex justify-end gap-2">
            <button type="button" className="rounded border px-2 py-0.5" onClick={onClose}>
              {t("common.cancel")}
            </button>
            <button type="button" className="rounded bg-red-600 px-2 py-0.5 text-white" data-testid="memo-delete-confirm" onClick={confirmDelete}>
              {t("common.delete")}
            </button>
          </div>
        </div>
      ) : (
        items.map((item) => (
          <button key={item.id} type="button" role="menuitem" data-menu-item={item.id} className="block w-full rounded px-2 py-1 text-left hover:bg-black/5" onClick={() => void run(item.id)}>
            {item.label}
          </button>
        ))
      )}
    </div>,
    document.body,
  );
}
