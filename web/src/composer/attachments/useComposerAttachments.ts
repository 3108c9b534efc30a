// A composer's file intake: pasted and dropped files and web pictures become local files (anchored where
// they were added), inline media upload at once in batches, late uploads come back through the backfill
// queue, and server renames of staged attachments reach the text.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { EditorActions } from "../../editor/host";
import { toast } from "../../frame/toast";
import { isLocalMirrorEnabled, isOfflineMode } from "../../store";
import { markerForAttachment, markerPresent } from "../../format/markers";
import { registerTextSource } from "../drafts/registry";
import type { ComposerController } from "../save/controller";
import { editorActions } from "../state/reducer";
import type { LocalFile } from "../state/types";
import { confirmBackfill, enqueueBackfill, subscribeBackfill, takeBackfill, type BackfillAttachment } from "./backfill";
import { InlineUploads } from "./inlineUploads";
import { isInlineable } from "./kinds";
import { videoPoster } from "./poster";
import { fetchWebPicture, pictureFromDrop, pictureFromPaste } from "./webImage";
import { create } from "@bufbuild/protobuf";
import { AttachmentSchema, type Attachment } from "@quorvale/proto";

const attachmentsModule = () => import("../../attachments");

let anchorCounter = 0;
/** How long a removed file's preview outlives it (the undo toast's time). */
const PREVIEW_RELEASE_MS = 12_000;
const nextAnchor = () => `img-anchor-${++anchorCounter}`;

function attachmentOf(a: Omit<BackfillAttachment, "poster">): Attachment {
  return create(AttachmentSchema, { name: a.name, filename: a.filename, type: a.type, size: BigInt(a.size) });
}

export interface ComposerAttachmentsOptions {
  controller: ComposerController;
  editor(): EditorActions | null;
  root: { current: HTMLElement | null };
  memoName?: string;
  sessionKey?: string | number;
  inlineImages: boolean;
  mounted(): boolean;
}

export interface ComposerIntake {
  dragging: boolean;
  /** Files picked, pasted or dropped; `anchorKey` is the anchor captured for them, if any. */
  addFiles(files: File[], anchorKey?: string): void;
  /** An anchor at the caret for a picker about to open (when inline insertion is on). */
  anchorForPicker(): string | undefined;
  releaseAnchor(anchorKey: string): void;
}

export function useComposerAttachments(o: ComposerAttachmentsOptions): ComposerIntake {
  const { t } = useTranslation();
  const opts = useRef(o);
  opts.current = o;
  const [dragging, setDragging] = useState(false);

  const inline = useMemo(
    () =>
      new InlineUploads({
        state: () => opts.current.controller.current,
        dispatch: (a) => opts.current.controller.dispatch(a),
        editor: () => opts.current.editor(),
        memoName: () => opts.current.memoName,
        mounted: () => opts.current.mounted(),
        offlineShell: () => isOfflineMode(),
        shell: () => isLocalMirrorEnabled(),
        upload: async (files) => (await attachmentsModule()).uploadFiles(files),
        stage: async (memo, files) => (await attachmentsModule()).stageAttachmentsOffline(memo, files),
        compress: async (file) => (await attachmentsModule()).compressImageForUpload(file),
        poster: videoPoster,
        enqueueBackfill,
        t: (key, params) => t(key, params),
        error: (text) => toast.error(text),
        warn: (...args) => console.warn(...args),
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const addFiles = (files: File[], anchorKey?: string) => {
    if (files.length === 0) return;
    const anchor = anchorKey ?? (opts.current.inlineImages && files.some((f) => isInlineable(f.type)) ? nextAnchor() : undefined);
    if (anchor && !anchorKey) opts.current.editor()?.anchorInlineImage(anchor);
    // One change for all of them: files that share an anchor are one batch.
    const added: LocalFile[] = files.map((file) => ({ file, previewUrl: URL.createObjectURL(file), anchorKey: anchor }));
    const c = opts.current.controller;
    c.dispatch(editorActions.setLocalFiles([...c.current.localFiles, ...added]));
  };

  // Every change of the local files starts the batches of the new ones; previews that left the list go.
  // Subscribed before the browser paints the editor, so no file added from its first moment is missed.
  useLayoutEffect(() => {
    let known: LocalFile[] = o.controller.current.localFiles;
    return o.controller.subscribe(() => {
      const now = opts.current.controller.current.localFiles;
      if (now === known) return;
      const kept = new Set(now.map((f) => f.previewUrl));
      // Released once the tray's undo can no longer bring the file back.
      for (const f of known) {
        if (kept.has(f.previewUrl)) continue;
        setTimeout(() => {
          if (!opts.current.controller.peekState().localFiles.some((x) => x.previewUrl === f.previewUrl)) URL.revokeObjectURL(f.previewUrl);
        }, PREVIEW_RELEASE_MS);
      }
      known = now;
      if (opts.current.inlineImages) inline.onLocalFiles(now);
    });
  }, [o.controller, inline]);

  // A new session hands its unlanded uploads to the backfill queue.
  const session = useRef(o.sessionKey);
  useEffect(() => {
    if (session.current === o.sessionKey) return;
    session.current = o.sessionKey;
    inline.beginSession();
  }, [o.sessionKey, inline]);

  // The end of an input-method composition lets deferred landings in.
  useEffect(() => {
    let composing = o.controller.current.ui.isComposing;
    return o.controller.subscribe(() => {
      const now = opts.current.controller.current.ui.isComposing;
      if (composing && !now) inline.compositionEnded();
      composing = now;
    });
  }, [o.controller, inline]);

  // At quit, uploads that finished but did not land yet are queued before the flush answers.
  useEffect(() => registerTextSource(() => inline.queueUnlanded()), [inline]);

  // Late uploads of this memo: added to the list and appended to the text, dropped from the queue only
  // once a save carried them.
  useEffect(() => {
    const memoName = o.memoName;
    if (!memoName) return;
    let waiting: string[] = [];
    const take = () => {
      const c = opts.current.controller;
      const editor = opts.current.editor();
      if (!editor || c.current.ui.isLoading.loading) return;
      const entry = takeBackfill(memoName);
      if (!entry) return;
      const have = new Set(c.current.metadata.attachments.map((a) => a.name));
      const text = editor.getContent();
      const markers: string[] = [];
      for (const stored of entry.attachments) {
        const a = attachmentOf(stored);
        const poster = stored.poster ? attachmentOf(stored.poster) : undefined;
        for (const x of [a, poster]) {
          if (x && !have.has(x.name)) {
            have.add(x.name);
            c.dispatch(editorActions.addAttachment(x));
          }
        }
        if (!markerPresent(text, a)) markers.push(markerForAttachment(a, poster));
      }
      if (markers.length) editor.appendInlineMarkers(markers);
      waiting = [...new Set([...waiting, ...entry.attachments.map((a) => a.name)])];
    };
    let wasLoading = o.controller.current.ui.isLoading.loading;
    const confirmWhenSaved = o.controller.subscribe(() => {
      const c = opts.current.controller;
      const loading = c.current.ui.isLoading.loading;
      if (wasLoading && !loading) {
        wasLoading = loading;
        take();
        return;
      }
      wasLoading = loading;
      if (waiting.length === 0 || loading || c.saving || c.isDirty()) return;
      // A save carried them (or the user took them out again): they leave the queue.
      confirmBackfill(memoName, waiting);
      waiting = [];
    });
    const off = subscribeBackfill((name) => name === memoName && take());
    take();
    return () => {
      confirmWhenSaved();
      off();
    };
  }, [o.memoName, o.sessionKey, o.controller]);

  // Staged attachments renamed by the sync: the list and the markers follow.
  useEffect(() => {
    const memoName = o.memoName;
    if (!memoName) return;
    let off = () => {};
    let live = true;
    void attachmentsModule().then((m) => {
      if (!live) return;
      off = m.onMarkersRewritten((name, pairs) => {
        if (name !== memoName) return;
        const c = opts.current.controller;
        c.dispatch(editorActions.renameAttachments(pairs.map((p) => ({ from: p.localName, to: p.remoteName }))));
        const editor = opts.current.editor();
        for (const p of pairs) editor?.replaceMarkerSilently(p.localName, p.remoteName);
      });
    });
    return () => {
      live = false;
      off();
    };
  }, [o.memoName]);

  // Paste and drop, taken before the editor sees them, from the moment the editor is on screen: a drop
  // that came before a passive effect ran went to the editor's own handling and was lost.
  useLayoutEffect(() => {
    const el = o.root.current;
    if (!el) return;
    const webPicture = (address: string, anchor: string | undefined) => {
      const token = inline.token;
      fetchWebPicture(address).then(
        (file) => {
          if (token !== inline.token) {
            if (anchor) opts.current.editor()?.releaseInlineImageAnchor(anchor);
            return;
          }
          addFiles([file], anchor);
        },
        () => {
          if (anchor) opts.current.editor()?.releaseInlineImageAnchor(anchor);
          toast.error(t("editor.save-remote-image-failed"));
        },
      );
    };
    const onPaste = (e: ClipboardEvent) => {
      const data = e.clipboardData;
      if (!data) return;
      const files = [...data.files];
      if (files.length > 0) {
        e.preventDefault();
        e.stopPropagation();
        addFiles(files);
        return;
      }
      const address = pictureFromPaste(data);
      if (!address) return;
      e.preventDefault();
      e.stopPropagation();
      const anchor = opts.current.inlineImages ? nextAnchor() : undefined;
      if (anchor) opts.current.editor()?.anchorInlineImage(anchor);
      webPicture(address, anchor);
    };
    const hasFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes("Files");
    const onDragOver = (e: DragEvent) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      setDragging(true);
    };
    const onDragLeave = (e: DragEvent) => {
      if (!el.contains(e.relatedTarget as Node | null)) setDragging(false);
    };
    const onDrop = (e: DragEvent) => {
      setDragging(false);
      const data = e.dataTransfer;
      if (!data) return;
      const files = [...data.files];
      const address = files.length ? null : pictureFromDrop(data);
      if (!files.length && !address) return;
      e.preventDefault();
      e.stopPropagation();
      const inlineAny = opts.current.inlineImages && (address !== null || files.some((f) => isInlineable(f.type)));
      const anchor = inlineAny ? nextAnchor() : undefined;
      if (anchor && !opts.current.editor()?.anchorInlineImageAtPoint(anchor, e.clientX, e.clientY)) opts.current.editor()?.anchorInlineImage(anchor);
      if (address) webPicture(address, anchor);
      else addFiles(files, anchor);
    };
    el.addEventListener("paste", onPaste, true);
    el.addEventListener("dragover", onDragOver, true);
    el.addEventListener("dragleave", onDragLeave, true);
    el.addEventListener("drop", onDrop, true);
    return () => {
      el.removeEventListener("paste", onPaste, true);
      el.removeEventListener("dragover", onDragOver, true);
      el.removeEventListener("dragleave", onDragLeave, true);
      el.removeEventListener("drop", onDrop, true);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [o.root, inline, t]);

  const anchorForPicker = () => {
    if (!opts.current.inlineImages) return undefined;
    const anchor = nextAnchor();
    opts.current.editor()?.anchorInlineImage(anchor);
    return anchor;
  };
  const releaseAnchor = (anchor: string) => opts.current.editor()?.releaseInlineImageAnchor(anchor);
  return { dragging, addFiles, anchorForPicker, releaseAnchor };
}
