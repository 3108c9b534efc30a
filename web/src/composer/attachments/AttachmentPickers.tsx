// The toolbar's file pickers: pictures (any type on the desktop) and documents, several at once. An
// anchor is captured at the caret before a picker opens and released when it is cancelled.

import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { isDesktopShell } from "../../platform/platform";
import { phonePickers, usesPhonePickers } from "./phonePickers";

const DOCUMENTS = ".md,.markdown,.html,.htm,.txt,.json,.csv,.log,.yaml,.yml,text/*,audio/*,video/*";

export function AttachmentPickers(props: { onPick(files: File[], anchor?: string): void; anchor(): string | undefined; release(anchor: string): void }) {
  const { t } = useTranslation();
  const anchor = useRef<string | undefined>(undefined);
  const open = (input: HTMLInputElement | null) => {
    if (!input) return;
    anchor.current = props.anchor();
    if (usesPhonePickers) {
      const a = anchor.current;
      anchor.current = undefined;
      void (input === pictures.current ? phonePickers.pickImages({ source: "library" }) : phonePickers.pickDocuments()).then((files) => {
        if (files.length) props.onPick(files, a);
        else if (a) props.release(a);
      });
      return;
    }
    input.value = "";
    input.click();
  };
  const picked = (input: HTMLInputElement) => {
    const files = [...(input.files ?? [])];
    const a = anchor.current;
    anchor.current = undefined;
    if (files.length) props.onPick(files, a);
    else if (a) props.release(a);
  };
  const cancelled = () => {
    if (anchor.current) props.release(anchor.current);
    anchor.current = undefined;
  };
  const pictures = useRef<HTMLInputElement>(null);
  const documents = useRef<HTMLInputElement>(null);
  // A closed picker without a choice ("cancel" is not among React's events).
  useEffect(() => {
    const inputs = [pictures.current, documents.current];
    for (const i of inputs) i?.addEventListener("cancel", cancelled);
    return () => {
      for (const i of inputs) i?.removeEventListener("cancel", cancelled);
    };
  });
  const button = "rounded-md px-2 py-1 text-sm text-muted-foreground hover:bg-secondary";
  return (
    <span className="memo-composer__pickers flex items-center gap-1">
      <button type="button" className={button} aria-label={t("editor.add-pictures")} title={t("editor.add-pictures")} onClick={() => open(pictures.current)}>
        🖼
      </button>
      <button type="button" className={button} aria-label={t("editor.add-files")} title={t("editor.add-files")} onClick={() => open(documents.current)}>
        📎
      </button>
      <input
        ref={pictures}
        type="file"
        multiple
        hidden
        accept={isDesktopShell ? undefined : "image/*"}
        data-testid="composer-pick-pictures"
        onChange={(e) => picked(e.currentTarget)}
       
      />
      <input ref={documents} type="file" multiple hidden accept={DOCUMENTS} data-testid="composer-pick-files" onChange={(e) => picked(e.currentTarget)} />
    </span>
  );
}
