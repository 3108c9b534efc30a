// Inline media of a composer: files taken in while inline insertion is on are uploaded at once in batches
// (files that share an anchor form one batch) and land as markers where they were added. Batches of an
// earlier session, or that finish after the editor went away, go to the memo's backfill queue.

import type { Attachment } from "@quorvale/proto";
import { markerForAttachment, markerPresent } from "../../format/markers";
import type { LocalFile, MemoEditorState } from "../state/types";
import { editorActions, type EditorAction } from "../state/reducer";
import type { Uploaded } from "./backfill";
import { mediaKind } from "./kinds";

/** The editor operations the landing needs (a part of the editor's control object). */
export interface InlineEditor {
  getContent(): string;
  getCursorPosition(): number;
  setCursorPosition(from: number, to?: number): void;
  insertText(text: string, prefix?: string, suffix?: string): void;
  insertInlineMarkersAtAnchor(id: string, markers: string[]): boolean;
  appendInlineMarkers(markers: string[]): void;
  releaseInlineImageAnchor(id: string): void;
  showPendingUploadCard(id: string, anchorId: string | null | undefined, info: { label: string; filename: string; previewUrl?: string }): void;
  hidePendingUploadCard(id: string): void;
}

export interface InlineUploadDeps {
  state(): MemoEditorState;
  dispatch(action: EditorAction): void;
  editor(): InlineEditor | null;
  memoName(): string | undefined;
  mounted(): boolean;
  /** Under the shell with the network gone. */
  offlineShell(): boolean;
  /** Under the native shell (a local store to stage into). */
  shell(): boolean;
  upload(files: LocalFile[]): Promise<Attachment[]>;
  stage(memoName: string, files: LocalFile[]): Promise<Attachment[]>;
  /** Pictures are made smaller before they are staged (the upload does it itself). */
  compress(file: File | Blob): Promise<File | Blob>;
  poster(video: File | Blob): Promise<File | null>;
  enqueueBackfill(memoName: string, uploaded: Uploaded[]): void;
  t(key: string, params?: Record<string, unknown>): string;
  error(text: string): void;
  warn(...args: unknown[]): void;
}

type Landing = "pending" | "inserted" | "deferred" | "queued";

interface Batch {
  key: string;
  token: number;
  memoName: string;
  anchorKey?: string;
  media: LocalFile[];
  uploaded: Uploaded[];
  landed: Landing;
  result: Promise<void>;
}

const fileName = (f: File | Blob) => (f instanceof File ? f.name : "") || "file";

export class InlineUploads {
  private seen = new Set<string>();
  private batches = new Map<string, Batch>();
  private running = 0;
  private deferred: (() => void)[] = [];
  /** The session's upload generation. */
  token = 0;

  constructor(private deps: InlineUploadDeps) {}

  /** Starts the batches of local files not seen yet that are inline media (or documents with an anchor). */
  onLocalFiles(files: readonly LocalFile[]): void {
    const fresh = files.filter((f) => !this.seen.has(f.previewUrl) && (mediaKind(f.file.type) !== "document" || !!f.anchorKey));
    if (fresh.length === 0) return;
    const memoName = this.deps.memoName() ?? "";
    // Offline under the shell, staging needs the memo's name: a new memo keeps its files until the save.
    if (this.deps.offlineShell() && !memoName) return;
    for (const f of fresh) this.seen.add(f.previewUrl);
    const groups = new Map<string, LocalFile[]>();
    for (const f of fresh) {
      const key = f.anchorKey ? `anchor:${f.anchorKey}` : `file:${f.previewUrl}`;
      groups.set(key, [...(groups.get(key) ?? []), f]);
    }
    for (const [key, media] of groups) this.start(key, media, memoName);
  }

  private start(key: string, media: LocalFile[], memoName: string): void {
    const batch: Batch = { key, token: this.token, memoName, anchorKey: media[0]!.anchorKey, media, uploaded: [], landed: "pending", result: Promise.resolve() };
    this.batches.set(key, batch);
    this.setRunning(+1);
    const video = media.find((f) => mediaKind(f.file.type) === "video");
    const doc = media.find((f) => mediaKind(f.file.type) === "document");
    if (video || doc) {
      const shown = video ?? doc!;
      this.deps.editor()?.showPendingUploadCard(key, batch.anchorKey, {
        label: this.deps.t(video ? "editor.uploading-video" : "editor.uploading-file"),
        filename: fileName(shown.file),
        previewUrl: video ? video.previewUrl : undefined,
      });
    }
    batch.result = this.upload(batch).then(
      (uploaded) => {
        batch.uploaded = uploaded;
      },
      (e: unknown) => this.deps.warn("[inline-image] 上传失败", e),
    ).then(() => this.land(batch));
  }

  private async upload(batch: Batch): Promise<Uploaded[]> {
    const posters = new Map<LocalFile, File | null>();
    for (const f of batch.media) if (mediaKind(f.file.type) === "video") posters.set(f, await this.deps.poster(f.file).catch(() => null));
    let offline = this.deps.offlineShell();
    if (offline && !batch.memoName) throw new Error("offline inline media insert requires memoName");
    const stage = async (files: LocalFile[]) => {
      const shrunk = await Promise.all(files.map(async (f) => (mediaKind(f.file.type) === "picture" ? { ...f, file: await this.deps.compress(f.file) } : f)));
      return this.deps.stage(batch.memoName, shrunk);
    };
    const send = (files: LocalFile[]) => (offline ? stage(files) : this.deps.upload(files));
    let attachments: Attachment[];
    try {
      attachments = await send(batch.media);
    } catch (e) {
      // The web view may say online while the server cannot be reached: under the shell the files are
      // kept locally as the save would keep them, and the attachment phase sends them later.
      if (offline || !this.deps.shell() || !batch.memoName) throw e;
      this.deps.warn("[inline-image] 上传失败，暂存本地", e);
      offline = true;
      attachments = await stage(batch.media);
    }
    const out: Uploaded[] = [];
    for (let i = 0; i < attachments.length; i++) {
      const file = batch.media[i];
      const posterFile = file ? posters.get(file) : null;
      let poster: Attachment | undefined;
      if (posterFile) {
        try {
          [poster] = await send([{ file: posterFile, previewUrl: "" }]);
        } catch (e) {
          this.deps.warn("[inline-image] 封面上传失败，视频不带封面", e);
        }
      }
      out.push({ attachment: attachments[i]!, poster });
    }
    return out;
  }

  private setRunning(delta: number): void {
    this.running += delta;
    const uploading = this.running > 0;
    if (this.deps.state().ui.isLoading.uploading !== uploading) this.deps.dispatch(editorActions.setLoading("uploading", uploading));
  }

  private forget(batch: Batch): void {
    if (this.batches.get(batch.key) === batch) this.batches.delete(batch.key);
  }

  private land(batch: Batch): void {
    const current = batch.token === this.token;
    if (current) this.setRunning(-1);
    const editor = this.deps.editor();
    if (batch.uploaded.length === 0) {
      this.forget(batch);
      if (!current) return;
      editor?.hidePendingUploadCard(batch.key);
      if (batch.anchorKey) editor?.releaseInlineImageAnchor(batch.anchorKey);
      const lost = batch.media.filter((f) => ["video", "document"].includes(mediaKind(f.file.type)));
      if (lost.length) {
        // A video or document that failed keeps its files for the save, which uploads or stages them.
        this.deps.error(this.deps.t("editor.upload-failed", { name: lost.map((f) => fileName(f.file)).join(", ") }));
      }
      return;
    }
    // Another session, the editor gone, or the composer closed while it uploaded: the memo's next
    // composer adds them.
    if (!current || !editor || !this.deps.mounted()) {
      editor?.hidePendingUploadCard(batch.key);
      this.toBackfill(batch);
      return;
    }
    const run = () => this.insert(batch);
    if (this.deps.state().ui.isComposing) {
      batch.landed = "deferred";
      this.deferred.push(run);
    } else run();
  }

  private toBackfill(batch: Batch): void {
    if (batch.landed === "inserted" || batch.landed === "queued") return;
    batch.landed = "queued";
    this.forget(batch);
    this.deps.enqueueBackfill(batch.memoName, batch.uploaded);
  }

  private insert(batch: Batch): void {
    const editor = this.deps.editor();
    if (!editor || batch.token !== this.token) {
      this.toBackfill(batch);
      return;
    }
    const state = this.deps.state();
    const known = new Set(state.metadata.attachments.map((a) => a.name));
    for (const u of batch.uploaded) {
      for (const a of [u.attachment, u.poster]) if (a && !known.has(a.name)) this.deps.dispatch(editorActions.addAttachment(a));
    }
    for (const f of batch.media) this.deps.dispatch(editorActions.removeLocalFile(f.previewUrl));
    const text = editor.getContent();
    const markers = batch.uploaded.filter((u) => !markerPresent(text, u.attachment)).map((u) => markerForAttachment(u.attachment, u.poster));
    editor.hidePendingUploadCard(batch.key);
    if (batch.anchorKey) {
      if (!editor.insertInlineMarkersAtAnchor(batch.anchorKey, markers)) editor.appendInlineMarkers(markers);
    } else if (markers.length) {
      let at = editor.getCursorPosition();
      while (at > 0 && text[at - 1] === "\n") at--;
      editor.setCursorPosition(at);
      editor.insertText(markers.join("\n\n"), at > 0 ? "\n\n" : "", "\n");
    }
    batch.landed = "inserted";
    this.forget(batch);
  }

  /** The input method finished: landings that waited for it go in now. */
  compositionEnded(): void {
    const waiting = this.deferred.splice(0);
    for (const run of waiting) run();
  }

  /** Whether any batch is still uploading. */
  busy(): boolean {
    return [...this.batches.values()].some((b) => b.landed === "pending" && b.uploaded.length === 0);
  }

  /** Settles when every batch of the session has settled. */
  settled(): Promise<void> {
    return Promise.all([...this.batches.values()].map((b) => b.result)).then(() => undefined);
  }

  /**
   * A new session (another memo, or the app quitting): uploaded batches not yet in the text go to their
   * memo's backfill queue at once; batches still uploading follow when they finish.
   */
  beginSession(): void {
    this.token++;
    this.running = 0;
    for (const batch of [...this.batches.values()]) {
      if (batch.uploaded.length > 0) this.toBackfill(batch);
    }
    this.batches.clear();
    this.deferred = [];
    this.seen.clear();
  }

  /** Before the quit's flush answers: uploaded batches that did not land yet are queued for their memo. */
  queueUnlanded(): void {
    for (const batch of [...this.batches.values()]) if (batch.uploaded.length > 0) this.toBackfill(batch);
  }
}
