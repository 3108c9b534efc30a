// The toolbar's file pickers: pictures (any type on the desktop), documents and videos, several at once. An
// anchor is captured at the caret before a picker opens and released when it is cancelled. The inputs stay
// mounted; the toolbar's items (on the bar or in its menus) open them.

import { useEffect, useRef, type ReactNode } from "react";
import { isDesktopShell } from "../../platform/platform";
import { phonePickers, usesPhonePickers } from "./phonePickers";

const DOCUMENTS = ".md,.markdown,.html,.htm,.txt,.json,.csv,.log,.yaml,.yml,text/*,audio/*,video/*";

export interface AttachmentPickerHandle {
  openPictures(): void;
  openDocuments(): void;
  openVideos(): void;
  /** The hidden inputs; render them once. */
  inputs: ReactNode;
}

export function useAttachmentPickers(props: { onPick(files: File[], anchor?: string): void; anchor(): string | undefined; release(anchor: string): void }): AttachmentPickerHandle {
  const anchor = useRef<string | undefined>(undefined);
  const pictures = useRef<HTMLInputElement>(null);
  const documents = useRef<HTMLInputElement>(null);
  const videos = useRef<HTMLInputElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const open = (input: HTMLInputElement | null) => {
    if (!input) return;
    anchor.current = propsRef.current.anchor();
    if (usesPhonePickers) {
      const a = anchor.current;
      anchor.current = undefined;
      const files = input === documents.current ? phonePickers.pickDocuments() : phonePickers.pickImages({ source: "library" });
      void files.then((picked) => {
        if (picked.length) propsRef.current.onPick(picked, a);
        else if (a) propsRef.current.release(a);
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
    if (files.length) propsRef.current.onPick(files, a);
    else if (a) propsRef.current.release(a);
  };
  // A closed picker without a choice ("cancel" is not among React's events).
  useEffect(() => {
    const cancelled = () => {
      if (anchor.current) propsRef.current.release(anchor.current);
      anchor.current = undefined;
    };
    const inputs = [pictures.current, documents.current, videos.current];
    for (const i of inputs) i?.addEventListener("cancel", cancelled);
    return () => {
      for (const i of inputs) i?.removeEventListener("cancel", cancelled);
    };
  }, []);
  return {
    openPictures: () => open(pictures.current),
    openDocuments: () => open(documents.current),
    openVideos: () => open(videos.current),
    inputs: (
      <>
        <input ref={pictures} type="file" multiple hidden accept={isDesktopShell ? undefined : "image/*"} data-testid="composer-pick-pictures" onChange={(e) => picked(e.currentTarget)} />
        <input ref={documents} type="file" multiple hidden accept={DOCUMENTS} data-testid="composer-pick-files" onChange={(e) => picked(e.currentTarget)} />
        <input ref={videos} type="file" multiple hidden accept="video/*" data-testid="composer-pick-videos" onChange={(e) => picked(e.currentTarget)} />
      </>
    ),
  };
}
