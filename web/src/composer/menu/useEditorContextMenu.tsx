// The composer's right-click menu: with a mouse, the shell's native menu (entries built at the click) or
// the page's menu (built when it opens); without a fine pointer the platform's own menu stays.

import { useCallback, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { EditorActions } from "../../editor/host";
import { inShell, invoke } from "../../platform/bridge";
import { openExternal } from "../../platform/native";
import { platform } from "../../platform/platform";
import { copyText } from "../../render/CodeBlock";
import type { MenuEntry } from "./entries";
import { editorMenuEntries } from "./editorEntries";
import { PageContextMenu } from "./ContextMenuEntries";
import { showNativeContextMenu, useNativeContextMenu } from "./index";
import { editorMenuSlots } from "./slots";

export interface EditorContextMenuOptions {
  actions: () => EditorActions | null;
  memoName?: string;
  saveRemoteImage?: () => void;
}

const finePointer = () => typeof matchMedia === "function" && matchMedia("(pointer: fine)").matches;

export function useEditorContextMenu(options: EditorContextMenuOptions): { onContextMenu: (e: ReactMouseEvent) => void; menu: ReactNode } {
  const { t } = useTranslation();
  const [pageMenu, setPageMenu] = useState<{ entries: MenuEntry[]; at: { x: number; y: number } } | null>(null);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const close = useCallback(() => setPageMenu(null), []);
  const native = useNativeContextMenu(platform, inShell(), true);

  const onContextMenu = useCallback(
    (e: ReactMouseEvent) => {
      const target = e.target as Element | null;
      if (!target?.closest?.(".cm-editor") || !finePointer()) return;
      const actions = optionsRef.current.actions();
      if (!actions) return;
      e.preventDefault();
      // The card around an editing composer has a menu of its own.
      e.stopPropagation();
      const at = { x: e.clientX, y: e.clientY };
      const inTable = !!target.closest(".cm-md-table-widget");
      actions.prepareTableContext(inTable ? target : null);
      const entries = editorMenuEntries({
        t,
        actions,
        native,
        memoName: optionsRef.current.memoName,
        inTable,
        saveTemplate: editorMenuSlots().saveTemplate,
        saveRemoteImage: optionsRef.current.saveRemoteImage,
        openExternal: (url) => void openExternal(url),
        copyText,
        webClipboard: native
          ? undefined
          : {
              cut: () => void document.execCommand("cut"),
              copy: () => void document.execCommand("copy"),
              paste: () =>
                void navigator.clipboard
                  ?.readText()
                  .then((text) => actions.insertText(text))
                  .catch(() => undefined),
            },
        share: native ? (text) => void invoke("share_text", { text, x: at.x, y: at.y }).catch(() => undefined) : undefined,
      });
      if (native) {
        // A menu that cannot be shown is simply not shown.
        showNativeContextMenu({ id: "editor", entries, x: at.x, y: at.y }).catch((err: unknown) => console.warn("[menu] editor menu not shown", err));
      } else setPageMenu({ entries, at });
    },
    [t, native],
  );

  const menu = pageMenu ? <PageContextMenu entries={pageMenu.entries} at={pageMenu.at} onClose={close} testId="editor-context-menu" /> : null;
  return { onContextMenu, menu };
}
