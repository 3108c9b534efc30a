// The composer's saving logic without React: send and autosave, the save chain, the failed and gone states,
// the flush a host runs before letting the composer go, and opening (draft offered back, memo loaded).

import { Code, ConnectError } from "@connectrpc/connect";
import { disposableCards, type DisposableList } from "../drafts/disposable";
import { judgeDraft, legacyDraftKey, takeStoredDraft, type StoredDraft } from "../drafts/restore";
import type { DraftStore } from "../drafts/store";
import { editorActions, editorReducer, type EditorAction } from "../state/reducer";
import type { MemoEditorState } from "../state/types";
import { canSave } from "./canSave";
import { stripEmptyHeading } from "./fields";
import type { MemoService, SaveResult } from "./memoService";

export const AUTOSAVE_DELAY_MS = 1500;
export const FLUSH_UPLOAD_WAIT_MS = 1200;

export type InvalidateTarget =
  | { kind: "lists" }
  | { kind: "stats" }
  | { kind: "detail"; name: string }
  | { kind: "backlinks" }
  | { kind: "comments"; name: string };

export interface ComposerMessages {
  error(key: string, params?: Record<string, unknown>): void;
  success(key: string): void;
  /** A warning with one action (a draft offered back). */
  warn(key: string, action?: { labelKey: string; run: () => void }): void;
  /** Any other failure, shown through the common error display. */
  failure(error: unknown, context: string, fallbackKey: string): void;
}

export interface ComposerConfig {
  memoName?: string;
  parentMemoName?: string;
  commentAnchor?: string;
  cacheKey?: string;
  template?: { id: string; name: string };
  autosave: boolean;
  userPrefix(): string;
  contentLengthLimit(): number | undefined;
  onConfirm?(memoName: string): void;
  onCancel?(): void;
  onDirtyChange?(dirty: boolean): void;
}

export interface ComposerDeps {
  service: MemoService;
  drafts: DraftStore;
  disposable?: DisposableList;
  messages: ComposerMessages;
  invalidate(target: InvalidateTarget): void;
  /** The text the editor shows right now, when it can be read. */
  editorText?(): string | undefined;
}

type Snapshot = string;

export function snapshotOf(state: MemoEditorState): Snapshot {
  return JSON.stringify([
    stripEmptyHeading(state.content),
    state.metadata.attachments.map((a) => a.name),
    state.metadata.location ? [state.metadata.location.placeholder, state.metadata.location.latitude, state.metadata.location.longitude] : null,
    state.localFiles.map((f) => f.previewUrl),
    state.timestamps.createTime?.getTime() ?? null,
    state.timestamps.updateTime?.getTime() ?? null,
  ]);
}

export function isNotFoundError(e: unknown): boolean {
  return e instanceof ConnectError ? e.code === Code.NotFound : ConnectError.from(e).code === Code.NotFound;
}

export class ComposerController {
  private state: MemoEditorState;
  private chain: Promise<unknown> = Promise.resolve();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private baseline: Snapshot | null = null;
  private loadedSnapshot: Snapshot | null = null;
  private failedSnapshot: Snapshot | null = null;
  private lastDirty = false;
  private initGeneration = 0;
  mounted = true;
  failed = false;
  gone = false;
  saving = false;
  loading = false;

  constructor(
    private config: ComposerConfig,
    private deps: ComposerDeps,
    initial: MemoEditorState,
    private dispatchToView: (action: EditorAction) => void,
  ) {
    this.state = initial;
  }

  /** The view's reducer state after each render. */
  setState(state: MemoEditorState): void {
    this.state = state;
    this.afterChange();
  }

  get current(): MemoEditorState {
    return this.state;
  }

  updateConfig(config: ComposerConfig): void {
    this.config = config;
  }

  /** Applied here at once (later steps read it) and handed to the view's reducer. */
  private dispatch(action: EditorAction): void {
    this.state = editorReducer(this.state, action);
    this.dispatchToView(action);
  }

  draftKey(): string {
    return this.deps.drafts.key(this.config.userPrefix(), this.config.cacheKey, this.config.memoName);
  }

  isDirty(): boolean {
    return this.baseline !== null && snapshotOf(this.state) !== this.baseline;
  }

  /** Differs from what was there after loading (for a host's unsaved-changes mark). */
  isDirtySinceLoad(): boolean {
    return !this.loading && this.loadedSnapshot !== null && snapshotOf(this.state) !== this.loadedSnapshot;
  }

  private afterChange(): void {
    const sinceLoad = this.isDirtySinceLoad();
    if (sinceLoad !== this.lastDirty) {
      this.lastDirty = sinceLoad;
      this.config.onDirtyChange?.(sinceLoad);
    }
    if (!this.config.autosave || this.loading || this.gone) return;
    if (!this.isDirty()) {
      this.cancelTimer();
      return;
    }
    if (this.config.memoName) (this.deps.disposable ?? disposableCards).remove(this.config.memoName);
    // A running save re-arms the timer when it ends.
    if (this.saving) return;
    if (this.failedSnapshot !== null && snapshotOf(this.state) === this.failedSnapshot) return;
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.autosaveStep();
    }, AUTOSAVE_DELAY_MS);
  }

  /** Drops a waiting autosave (its text is still in the draft). */
  cancelPending(): void {
    this.cancelTimer();
  }

  private cancelTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Runs `work` after every earlier save settled. */
  private chained<T>(work: () => Promise<T>): Promise<T> {
    const next = this.chain.then(work, work);
    this.chain = next.catch(() => undefined);
    return next;
  }

  /** Waits for every save chained so far. */
  settled(): Promise<void> {
    return this.chain.then(() => undefined);
  }

  /** The autosave step: take the editor's text when it is ahead of the state, then save when dirty. */
  autosaveStep(): Promise<unknown> {
    if (this.gone) return Promise.resolve();
    this.cancelTimer();
    if (this.state.ui.isLoading.uploading) return Promise.resolve();
    const text = this.deps.editorText?.();
    if (text !== undefined && text !== this.state.content) {
      this.dispatch(editorActions.updateContentFromEditor(text));
      const taken = { ...this.state, content: text };
      return this.chained(() => this.send({ stay: true, state: taken }));
    }
    if (this.isDirty()) return this.chained(() => this.send({ stay: true }));
    return Promise.resolve();
  }

  /** The send button and "editor.save". */
  submit(): Promise<boolean> {
    if (this.saving) {
      this.deps.messages.error("editor.save-in-progress");
      return Promise.resolve(false);
    }
    const state = this.withEditorText();
    return this.chained(() => this.send({ stay: this.config.autosave, state }));
  }

  private withEditorText(): MemoEditorState {
    const text = this.deps.editorText?.();
    if (text === undefined || text === this.state.content) return this.state;
    this.dispatch(editorActions.updateContentFromEditor(text));
    return { ...this.state, content: text };
  }

  /** Before a host lets the composer go: save what is there; rejects when it could not be saved. */
  async flushForHost(): Promise<void> {
    this.failed = false;
    if (this.state.ui.isLoading.uploading && this.mounted) throw new Error("flush-for-host-uploading");
    await this.autosaveStep();
    await this.settled();
    if (this.failed) throw new Error("flush-for-host-failed");
  }

  unmount(): Promise<void> {
    this.mounted = false;
    this.cancelTimer();
    // Attachments whose markers were deleted stayed linked while the editor was open; closing lets them go.
    const done = this.flushForHost()
      .then(async () => {
        if (this.config.memoName && !this.gone && this.state.detachedInlineAttachments.length > 0) {
          await this.chained(() => this.send({ stay: true }));
        }
      })
      .catch(() => undefined);
    if (this.config.autosave && this.config.memoName) {
      const name = this.config.memoName;
      void done.then(() => this.deps.invalidate({ kind: "detail", name }));
    }
    return done;
  }

  private async send({ stay, state: given }: { stay: boolean; state?: MemoEditorState }): Promise<boolean> {
    const { memoName, parentMemoName } = this.config;
    if (stay && !memoName) return false;
    if (this.gone) return false;
    const raw = given ?? this.state;
    const state = { ...raw, content: stripEmptyHeading(raw.content) };
    const snapshot = snapshotOf(raw);
    const check = canSave({ ...state, ui: { ...state.ui, isLoading: { ...state.ui.isLoading, saving: this.saving } } }, this.config.contentLengthLimit());
    if (!check.valid) {
      if (stay) {
        if (check.reason === "editor.content-too-long") {
          this.deps.messages.error(check.reason, check.reasonParams);
          this.markFailed(snapshot);
        }
      } else {
        this.deps.messages.error(check.reason ?? "message.save-failed", check.reasonParams);
      }
      return false;
    }
    const key = this.draftKey();
    const version = this.deps.drafts.version(key);
    this.saving = true;
    this.dispatch(editorActions.setLoading("saving", true));
    try {
      let result: SaveResult;
      try {
        result = await this.deps.service.save(state, {
          memoName,
          parentMemoName,
          commentAnchor: this.config.commentAnchor,
          template: this.config.template,
          keepDetached: stay && this.mounted,
        });
      } catch (e) {
        this.markFailed(snapshot);
        if (memoName && isNotFoundError(e)) {
          if (!this.gone) this.deps.messages.error("memo.not-found-title");
          this.gone = true;
          this.cancelTimer();
          this.deps.invalidate({ kind: "detail", name: memoName });
        } else {
          this.deps.messages.failure(e, "Failed to save memo", "message.save-failed");
        }
        return false;
      }
      this.failed = false;
      this.failedSnapshot = null;
      if (!stay) this.dispatch(editorActions.clearDetachedInlineAttachments());
      this.afterSaved(raw, state.content, result);

      if (stay) {
        if (result.hasChanges) {
          this.clearDraft(key, version, result.content);
          this.deps.invalidate({ kind: "lists" });
          if (!this.mounted && memoName) this.deps.invalidate({ kind: "detail", name: memoName });
        } else {
          this.clearDraft(key, version, result.content);
        }
        return true;
      }
      if (!result.hasChanges) {
        if (this.config.autosave && memoName) this.deps.invalidate({ kind: "detail", name: memoName });
        else this.deps.messages.error("editor.no-changes-detected");
        if (this.config.onCancel) this.config.onCancel();
        else this.config.onConfirm?.("");
        return true;
      }
      this.clearDraft(key, version, result.content);
      this.deps.invalidate({ kind: "lists" });
      this.deps.invalidate({ kind: "stats" });
      this.deps.invalidate({ kind: "detail", name: result.memoName });
      this.deps.invalidate({ kind: "backlinks" });
      if (parentMemoName) this.deps.invalidate({ kind: "comments", name: parentMemoName });
      if (!memoName) this.deps.messages.success("memo.saved");
      this.config.onDirtyChange?.(false);
      this.lastDirty = false;
      if (this.config.onConfirm) this.config.onConfirm(result.memoName);
      else {
        this.dispatch(editorActions.reset());
        this.baseline = null;
      }
      return true;
    } finally {
      this.saving = false;
      this.dispatch(editorActions.setLoading("saving", false));
    }
  }

  private clearDraft(key: string, version: number, savedContent: string): void {
    this.deps.drafts.clearIfUnchanged(key, version, savedContent);
  }

  /**
   * The saved text becomes the base of the next merge. When the stored copy had moved on, the editor takes
   * the merged text (unless the user typed meanwhile: then the sent text is the base, so the next save merges
   * the other side's edits in again instead of overwriting them).
   */
  private afterSaved(sentState: MemoEditorState, sentContent: string, result: SaveResult): void {
    if (!result.hasChanges && !result.merged) {
      this.baseline = snapshotOf(sentState);
      this.dispatch(editorActions.rebaseContent(sentContent));
      return;
    }
    const typedMeanwhile = stripEmptyHeading(this.state.content) !== sentContent;
    if (result.merged && !typedMeanwhile) {
      this.dispatch(editorActions.updateContent(result.content));
      this.dispatch(editorActions.rebaseContent(result.content));
      this.baseline = snapshotOf({ ...sentState, content: result.content });
    } else {
      this.dispatch(editorActions.rebaseContent(sentContent));
      this.baseline = snapshotOf(sentState);
    }
  }

  private markFailed(snapshot: Snapshot): void {
    this.failed = true;
    this.failedSnapshot = snapshot;
  }

  // ---- opening ----

  /** Loads the memo (and offers a stored draft back), or fills a new memo from its seed or draft. */
  async initialize(opts: { initialContent?: string; defaultVisibility?: MemoEditorState["metadata"]["visibility"]; snapshot?: MemoEditorState } = {}): Promise<void> {
    const generation = ++this.initGeneration;
    const stale = () => generation !== this.initGeneration;
    this.loading = true;
    this.cancelTimer();
    this.dispatch(editorActions.setLoading("loading", true));
    try {
      const { memoName } = this.config;
      if (memoName) await this.openExisting(memoName, stale, opts.snapshot);
      else this.openNew(opts.initialContent, opts.defaultVisibility);
    } catch (e) {
      console.error("Failed to initialize editor:", e);
    } finally {
      if (!stale()) {
        this.loading = false;
        this.dispatch(editorActions.setLoading("loading", false));
        // A restored draft that differs from the memo is unsaved work: the baseline is the memo itself.
        this.baseline = snapshotOf({ ...this.state, content: this.state.base.content });
        this.loadedSnapshot = snapshotOf(this.state);
      }
    }
  }

  private openNew(initialContent: string | undefined, visibility: MemoEditorState["metadata"]["visibility"] | undefined): void {
    const key = this.draftKey();
    const text = initialContent ?? (this.deps.drafts.has(key) ? this.deps.drafts.load(key) : "");
    const metadata = visibility !== undefined ? { visibility } : {};
    this.dispatch(editorActions.initMemo({ content: text, metadata, base: { content: "" } }));
  }

  private async openExisting(memoName: string, stale: () => boolean, snapshot?: MemoEditorState): Promise<void> {
    const key = this.draftKey();
    const legacy = legacyDraftKey(this.deps.drafts, this.config.userPrefix(), this.config.cacheKey, memoName);
    const draft: StoredDraft | null = takeStoredDraft(this.deps.drafts, key, legacy);
    if (draft) this.dispatch(editorActions.updateContent(draft.text));
    else if (snapshot) this.dispatch(editorActions.beginSession(snapshot));
    this.deps.invalidate({ kind: "detail", name: memoName });
    const loaded = await this.deps.service.load(memoName);
    if (stale()) return;
    const editorText = this.deps.editorText?.() ?? this.state.content;
    const init = (content: string) =>
      editorActions.initMemo({ content, metadata: loaded.metadata, timestamps: loaded.timestamps, base: loaded.base });
    if (!draft) {
      if (snapshot && snapshot.content === loaded.content) {
        this.dispatch(init(loaded.content));
        return;
      }
      const typed = snapshot && editorText !== snapshot.content;
      this.dispatch(init(typed ? editorText : loaded.content));
      return;
    }
    const verdict = judgeDraft(draft, loaded.content, editorText);
    if (verdict === "same") {
      this.deps.drafts.clear(key);
      this.dispatch(init(editorText));
    } else if (verdict === "current") {
      this.dispatch(init(editorText));
    } else if (verdict === "outdated") {
      this.dispatch(init(loaded.content));
      this.deps.messages.warn("editor.draft-outdated", {
        labelKey: "editor.draft-load-local",
        run: () => this.dispatch(editorActions.updateContent(draft.text)),
      });
    } else {
      this.dispatch(init(editorText));
      this.deps.messages.warn("editor.draft-conflict");
    }
  }
}
