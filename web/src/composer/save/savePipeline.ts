// Turning a composer's state into a write: a new memo, a comment, or an update of only the changed fields.
// The writes go through the store's routing (local mirror under the shell, the server elsewhere).

import { create } from "@bufbuild/protobuf";
import { timestampFromDate } from "@bufbuild/protobuf/wkt";
import { Memo_TemplateRefSchema, MemoSchema, type Attachment, type Memo } from "@quorvale/proto";
import type { LocalMemoInput } from "../../store";
import type { LocalFile, MemoEditorState } from "../state/types";
import { dateOf, planUpdate, stripEmptyHeading } from "./fields";

export interface SaveOptions {
  memoName?: string;
  parentMemoName?: string;
  commentAnchor?: string;
  template?: { id: string; name: string };
  /**
   * Attachments whose inline markers were deleted stay linked (their marker can still be pasted back);
   * only the final save of an editing session lets them go.
   */
  keepDetached?: boolean;
}

export interface SaveResult {
  memoName: string;
  hasChanges: boolean;
  /** The text now stored for the memo. */
  content: string;
  /** The stored copy had moved on; `content` is the three-way merge. */
  merged: boolean;
  conflict: boolean;
}

/** Moving the composer's local files to the server or into the local store. */
export interface FileTransfer {
  upload(files: LocalFile[]): Promise<Attachment[]>;
  stage(memoName: string, files: LocalFile[]): Promise<Attachment[]>;
  /**
   * The memo's local attachment rows follow its new list: staged files left out go, attachments on the
   * server left out are deleted by the next sync (unless they come back first).
   */
  keep(memoName: string, names: string[]): Promise<void>;
}

export interface SaveDeps {
  getMemoSource(name: string): Promise<Memo>;
  createMemo(memo: Memo): Promise<Memo>;
  updateMemo(memo: Memo, paths: string[]): Promise<Memo>;
  createLocalMemo(input: LocalMemoInput): Promise<Memo>;
  /** Links attachments (already on the server) to a memo in the local store. */
  storeAttachments(memoName: string, attachments: Attachment[]): Promise<void>;
  createComment(parent: string, comment: Memo, targetAnchor: string): Promise<Memo>;
  upsertServerMemo(memo: Memo): Promise<void>;
  /** The local mirror is in use (the desktop shell). */
  isShell(): boolean;
  /** Under the shell with the network gone. */
  isOffline(): boolean;
  files: FileTransfer;
  now(): Date;
  warn(...args: unknown[]): void;
}

export class CommentsUnavailableOfflineError extends Error {
  constructor() {
    super("comments unavailable offline");
  }
}

export function mapMemoToEditorState(memo: Memo): MemoEditorState {
  const createTime = dateOf(memo.createTime);
  const updateTime = dateOf(memo.updateTime);
  return {
    content: memo.content,
    contentVersion: 0,
    metadata: { visibility: memo.visibility, attachments: [...memo.attachments], location: memo.location },
    detachedInlineAttachments: [],
    ui: { isLoading: { saving: false, uploading: false, loading: false }, isDragging: false, isComposing: false },
    timestamps: { createTime, updateTime },
    localFiles: [],
    base: { content: memo.content, createTime, updateTime },
  };
}

export interface MemoService {
  save(state: MemoEditorState, options?: SaveOptions): Promise<SaveResult>;
  load(memoName: string): Promise<MemoEditorState>;
  mapMemoToEditorState(memo: Memo): MemoEditorState;
}

export function createMemoService(deps: SaveDeps): MemoService {
  async function filesIntoMemo(memoName: string, files: LocalFile[], offline: boolean): Promise<Attachment[]> {
    if (files.length === 0) return [];
    if (offline) return deps.files.stage(memoName, files);
    if (!deps.isShell()) return deps.files.upload(files);
    try {
      return await deps.files.upload(files);
    } catch (e) {
      deps.warn("[composer] upload failed, keeping the files locally", e);
      return deps.files.stage(memoName, files);
    }
  }

  async function updateExisting(memoName: string, state: MemoEditorState, options: SaveOptions): Promise<SaveResult> {
    const source = await deps.getMemoSource(memoName);
    const offline = deps.isOffline();
    const added = await filesIntoMemo(source.name, state.localFiles, offline);
    const kept = options.keepDetached ? state.detachedInlineAttachments.filter((d) => !state.metadata.attachments.some((a) => a.name === d.name)) : [];
    const attachments = [...state.metadata.attachments, ...kept, ...added];
    const plan = planUpdate(source, state, attachments, deps.now());
    if (plan.mask.length === 0) {
      return { memoName: source.name, hasChanges: false, content: source.content, merged: plan.merged, conflict: plan.conflict };
    }
    if (deps.isShell() && plan.mask.includes("attachments")) await deps.files.keep(source.name, attachments.map((a) => a.name));
    const written = await deps.updateMemo(plan.patch, plan.mask);
    return { memoName: written.name || source.name, hasChanges: true, content: plan.content, merged: plan.merged, conflict: plan.conflict };
  }

  async function createNew(state: MemoEditorState, options: SaveOptions): Promise<SaveResult> {
    let offline = deps.isOffline();
    const content = stripEmptyHeading(state.content);
    let uploaded: Attachment[] = [];
    if (!offline && state.localFiles.length > 0) {
      try {
        uploaded = await deps.files.upload(state.localFiles);
      } catch (e) {
        // Under the shell a memo whose files cannot reach the server is written locally with its files
        // staged, as offline; the sync takes both up later. Comments have no local form.
        if (!deps.isShell() || options.parentMemoName) throw e;
        deps.warn("[composer] upload failed, keeping the new memo and its files locally", e);
        offline = true;
      }
    }
    const attachments = [...state.metadata.attachments, ...uploaded];
    const memo = create(MemoSchema, {
      content,
      visibility: state.metadata.visibility,
      attachments,
      location: state.metadata.location,
    });
    if (state.timestamps.createTime) memo.createTime = timestampFromDate(state.timestamps.createTime);
    if (state.timestamps.updateTime) memo.updateTime = timestampFromDate(state.timestamps.updateTime);
    if (options.template) memo.template = create(Memo_TemplateRefSchema, options.template);
    const done = (name: string): SaveResult => ({ memoName: name, hasChanges: true, content, merged: false, conflict: false });

    if (options.parentMemoName) {
      if (offline) throw new CommentsUnavailableOfflineError();
      const comment = await deps.createComment(options.parentMemoName, memo, options.commentAnchor ?? "");
      if (deps.isShell()) {
        try {
          await deps.upsertServerMemo({ ...comment, parent: options.parentMemoName });
        } catch (e) {
          deps.warn("[offline] failed to upsert memo to local store", e);
        }
      }
      return done(comment.name);
    }
    if (offline) {
      const local = await deps.createLocalMemo({ content, visibility: state.metadata.visibility, template: options.template });
      // Attachments uploaded before the network went stay with the memo: the markers in its text point at them.
      if (state.metadata.attachments.length) await deps.storeAttachments(local.name, state.metadata.attachments);
      await filesIntoMemo(local.name, state.localFiles, true);
      return done(local.name);
    }
    const created = await deps.createMemo(memo);
    return done(created.name);
  }

  return {
    save(state, options = {}) {
      return options.memoName ? updateExisting(options.memoName, state, options) : createNew(state, options);
    },
    async load(memoName) {
      return mapMemoToEditorState(await deps.getMemoSource(memoName));
    },
    mapMemoToEditorState,
  };
}
