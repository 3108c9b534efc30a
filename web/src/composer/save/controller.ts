// The composer without React: the one store of its editing state (React reads a small view of it, the
// draft store listens to it), send and autosave, the save chain, the failed and gone states, the flush a
// host runs before letting the composer go, and opening (draft offered back, memo loaded).
//
// The editor owns the text while the user types: a keystroke only marks the state as behind, and the
// text is taken from the editor 100 ms after the last one (for the draft), and at once before a save, a
// flush or any read of the state.

import { Code, ConnectError } from "@connectrpc/connect";
import { disposableCards, type DisposableList } from "../drafts/disposable";
import { judgeDraft, legacyDraftKey, takeStoredDraft, type StoredDraft } from "../drafts/restore";
import type { DraftInput } from "../drafts/persistence";
import type { DraftStore } from "../drafts/store";
import { editorActions, editorReducer, type EditorAction } from "../state/reducer";
import { defaultEditorState, type MemoEditorState } from "../state/types";
import { canSave } from "./canSave";
import { stripEmptyHeading } from "./fields";
import type { MemoService, SaveResult } from "./savePipeline";

export const AUTOSAVE_DELAY_MS = 1500;
export const FLUSH_UPLOAD_WAIT_MS = 1200;
/** Quiet time after a keystroke before the state takes the editor's text (the draft's debounce). */
export const TAKE_TEXT_DELAY_MS = 100;

export type SaveStatus = "saved" | "saving" | "unsaved";

/** What the composer's React side draws; a new object only when one of its fields changed. */
export interface ComposerView {
  /** The text of the last outside write; between writes the editor holds the newer text. */
  content: string;
  contentVersion: number;
  saving: boolean;
  loading: boolean;
  uploading: boolean;
  status: SaveStatus;
}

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

/** The last saves of composers that closed, per memo, until they settle. */
const closingSaves = (() => {
  const saves = new Map<string, Promise<void>>();
  return {
    hold(name: string, done: Promise<void>): void {
      saves.set(name, done);
      void done.then(() => {
        if (saves.get(name) === done) saves.delete(name);
      });
    },
    wait(name: string): Promise<void> {
      return saves.get(name) ?? Promise.resolve();
    },
  };
})();

export class ComposerController {
  private state: MemoEditorState;
  private view: ComposerView;
  private listeners = new Set<() => void>();
  private takeTimer: ReturnType<typeof setTimeout> | null = null;
  /** The editor's document changed since the state last took its text. */
  private editorAhead = false;
  private lastEditAt = 0;
  private snapshotCache: { state: MemoEditorState; snapshot: Snapshot } | null = null;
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
    initial: MemoEditorState = defaultEditorState(),
  ) {
    this.state = initial;
    this.view = this.viewOf(null);
  }

  /** The state, with the editor's newest text. */
  get current(): MemoEditorState {
    if (this.editorAhead) this.takeEditorText();
    return this.state;
  }

  /** The state as it is, without taking the editor's text (for views that follow the lists). */
  peekState(): MemoEditorState {
    return this.state;
  }

  updateConfig(config: ComposerConfig): void {
    const key = this.draftKey();
    this.config = config;
    // The draft store listens: a new key is remembered before the next change is written under it.
    if (this.draftKey() !== key) this.notify();
  }

  // ---- the store ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getView = (): ComposerView => this.view;

  dispatch(action: EditorAction): void {
    this.apply(action, false);
  }

  private apply(action: EditorAction, fromEditor: boolean): void {
    const before = this.state;
    this.state = editorReducer(this.state, action);
    if (this.state === before) return;
    this.publish();
    this.afterChange(fromEditor);
  }

  private viewOf(old: ComposerView | null): ComposerView {
    const s = this.state;
    const saving = s.ui.isLoading.saving;
    const next: ComposerView = {
      content: old && old.contentVersion === s.contentVersion ? old.content : s.content,
      contentVersion: s.contentVersion,
      saving,
      loading: s.ui.isLoading.loading,
      uploading: s.ui.isLoading.uploading,
      status: saving ? "saving" : this.isDirty() || this.failed ? "unsaved" : "saved",
    };
    if (old && (Object.keys(next) as (keyof ComposerView)[]).every((k) => next[k] === old[k])) return old;
    return next;
  }

  private publish(): void {
    this.view = this.viewOf(this.view);
    this.notify();
  }

  private notify(): void {
    for (const l of [...this.listeners]) l();
  }

  /** The draft store's input, or null while loading (opening never writes a draft). */
  draftInput(): DraftInput | null {
    if (this.state.ui.isLoading.loading) return null;
    const { userPrefix, cacheKey, memoName } = this.config;
    return { content: this.state.content, userPrefix: userPrefix(), cacheKey, memoName, baseContent: this.state.base.content };
  }

  /** The editor's document changed (a keystroke): its text is taken once the typing pauses. */
  editorChanged(): void {
    this.editorAhead = true;
    this.lastEditAt = Date.now();
    // A card the user writes in is no longer disposable, even if the pane lets it go before the text is taken.
    if (this.config.autosave && this.config.memoName && !this.loading && !this.gone) (this.deps.disposable ?? disposableCards).remove(this.config.memoName);
    if (this.takeTimer) clearTimeout(this.takeTimer);
    this.takeTimer = setTimeout(() => {
      this.takeTimer = null;
      this.takeEditorText();
    }, TAKE_TEXT_DELAY_MS);
  }

  /** The state takes the editor's text when it differs (before a save, a flush, or after a pause in typing). */
  takeEditorText(): void {
    if (this.takeTimer) clearTimeout(this.takeTimer);
    this.takeTimer = null;
    const text = this.deps.editorText?.();
    this.editorAhead = false;
    if (text !== undefined && text !== this.state.content) this.apply(editorActions.updateContentFromEditor(text), true);
  }

  draftKey(): string {
    return this.deps.drafts.key(this.config.userPrefix(), this.config.cacheKey, this.config.memoName);
  }

  /** The snapshot of the current state, taken once per state (a long text makes it costly). */
  private snapshot(): Snapshot {
    if (this.snapshotCache?.state !== this.state) this.snapshotCache = { state: this.state, snapshot: snapshotOf(this.state) };
    return this.snapshotCache.snapshot;
  }

  isDirty(): boolean {
    return this.baseline !== null && this.snapshot() !== this.baseline;
  }

  /** Differs from what was there after loading (for a host's unsaved-changes mark). */
  isDirtySinceLoad(): boolean {
    return !this.loading && this.loadedSnapshot !== null && this.snapshot() !== this.loadedSnapshot;
  }

  private afterChange(fromEditor: boolean): void {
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
    if (this.failedSnapshot !== null && this.snapshot() === this.failedSnapshot) return;
    this.cancelTimer();
    // Counted from the keystroke, not from the moment its text was taken.
    const delay = fromEditor ? Math.max(0, AUTOSAVE_DELAY_MS - (Date.now() - this.lastEditAt)) : AUTOSAVE_DELAY_MS;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.autosaveStep();
    }, delay);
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
    const before = this.state.content;
    this.takeEditorText();
    this.cancelTimer();
    if (this.state.content !== before) {
      const taken = this.state;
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
    this.takeEditorText();
    const state = this.state;
    return this.chained(() => this.send({ stay: this.config.autosave, state }));
  }

  /** Before a host lets the composer go: save what is there; rejects when it could not be saved. */
  async flushForHost(): Promise<void> {
    this.failed = false;
    this.publish();
    if (this.state.ui.isLoading.uploading && this.mounted) throw new Error("flush-for-host-uploading");
    await this.autosaveStep();
    await this.settled();
    if (this.failed) throw new Error("flush-for-host-failed");
  }

  unmount(): Promise<void> {
    this.mounted = false;
    this.cancelTimer();
    if (this.takeTimer) clearTimeout(this.takeTimer);
    this.takeTimer = null;
    // Attachments whose markers were deleted stayed linked while the editor was open; closing lets them go.
    const done = this.flushForHost()
      .then(async () => {
        if (this.config.memoName && !this.gone && this.state.detachedInlineAttachments.length > 0) {
          await this.chained(() => this.send({ stay: true }));
        }
      })
      .catch(() => undefined);
    if (this.config.memoName) closingSaves.hold(this.config.memoName, done);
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
    // Keystrokes not yet taken count as typing too.
    this.takeEditorText();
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
    this.publish();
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
        // A restored draft that differs from the memo is unsaved work: the baseline is the memo itself.
        this.baseline = snapshotOf({ ...this.state, content: this.state.base.content });
        this.loadedSnapshot = this.snapshot();
        // Set last, so that listeners and the autosave see the baselines.
        this.dispatch(editorActions.setLoading("loading", false));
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
    // A composer of this memo that just closed may still be saving it: open what it saves, not what was before.
    await closingSaves.wait(memoName);
    if (stale()) return;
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
      // what was typed over the snapshot while the memo loaded stays, whether or not the server's text moved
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
