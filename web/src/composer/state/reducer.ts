// The composer's reducer. Text changes move attachments whose inline markers vanished to the detached list
// (and back when the marker returns), so a cut-and-paste of a picture line keeps its attachment.

import type { Attachment } from "@quorvale/proto";
import { referencedAttachmentNames } from "../../format";
import { defaultEditorState, type EditorMetadata, type EditorTimestamps, type LocalFile, type MemoEditorState } from "./types";

export type EditorAction =
  | { type: "INIT_MEMO"; payload: { content: string; metadata?: Partial<EditorMetadata>; timestamps?: EditorTimestamps; base?: MemoEditorState["base"] } }
  | { type: "UPDATE_CONTENT"; payload: string }
  | { type: "REBASE_CONTENT"; payload: string }
  | { type: "UPDATE_CONTENT_FROM_EDITOR"; payload: string }
  | { type: "SET_METADATA"; payload: Partial<EditorMetadata> }
  | { type: "ADD_ATTACHMENT"; payload: Attachment }
  | { type: "RENAME_ATTACHMENTS"; payload: { from: string; to: string }[] }
  | { type: "REMOVE_ATTACHMENT"; payload: string }
  | { type: "CLEAR_DETACHED_INLINE_ATTACHMENTS" }
  | { type: "ADD_LOCAL_FILE"; payload: LocalFile }
  | { type: "REMOVE_LOCAL_FILE"; payload: string }
  | { type: "SET_LOCAL_FILES"; payload: LocalFile[] }
  | { type: "CLEAR_LOCAL_FILES" }
  | { type: "SET_LOADING"; payload: { key: keyof MemoEditorState["ui"]["isLoading"]; value: boolean } }
  | { type: "SET_DRAGGING"; payload: boolean }
  | { type: "SET_COMPOSING"; payload: boolean }
  | { type: "RESET" }
  | { type: "BEGIN_SESSION"; payload?: MemoEditorState };

export const editorActions = {
  initMemo: (payload: Extract<EditorAction, { type: "INIT_MEMO" }>["payload"]): EditorAction => ({ type: "INIT_MEMO", payload }),
  updateContent: (text: string): EditorAction => ({ type: "UPDATE_CONTENT", payload: text }),
  rebaseContent: (text: string): EditorAction => ({ type: "REBASE_CONTENT", payload: text }),
  updateContentFromEditor: (text: string): EditorAction => ({ type: "UPDATE_CONTENT_FROM_EDITOR", payload: text }),
  setMetadata: (m: Partial<EditorMetadata>): EditorAction => ({ type: "SET_METADATA", payload: m }),
  addAttachment: (a: Attachment): EditorAction => ({ type: "ADD_ATTACHMENT", payload: a }),
  renameAttachments: (list: { from: string; to: string }[]): EditorAction => ({ type: "RENAME_ATTACHMENTS", payload: list }),
  removeAttachment: (name: string): EditorAction => ({ type: "REMOVE_ATTACHMENT", payload: name }),
  clearDetachedInlineAttachments: (): EditorAction => ({ type: "CLEAR_DETACHED_INLINE_ATTACHMENTS" }),
  addLocalFile: (f: LocalFile): EditorAction => ({ type: "ADD_LOCAL_FILE", payload: f }),
  removeLocalFile: (previewUrl: string): EditorAction => ({ type: "REMOVE_LOCAL_FILE", payload: previewUrl }),
  setLocalFiles: (files: LocalFile[]): EditorAction => ({ type: "SET_LOCAL_FILES", payload: files }),
  clearLocalFiles: (): EditorAction => ({ type: "CLEAR_LOCAL_FILES" }),
  setLoading: (key: keyof MemoEditorState["ui"]["isLoading"], value: boolean): EditorAction => ({ type: "SET_LOADING", payload: { key, value } }),
  setDragging: (v: boolean): EditorAction => ({ type: "SET_DRAGGING", payload: v }),
  setComposing: (v: boolean): EditorAction => ({ type: "SET_COMPOSING", payload: v }),
  reset: (): EditorAction => ({ type: "RESET" }),
  beginSession: (state?: MemoEditorState): EditorAction => ({ type: "BEGIN_SESSION", payload: state }),
};

const markerNames = (text: string): Set<string> => new Set(text.includes("<!--") ? referencedAttachmentNames(text) : []);

/** Moves attachments between the list and the detached list after the text went from `before` to `after`. */
export function reconcileDetached(
  before: string,
  after: string,
  attachments: Attachment[],
  detached: Attachment[],
): { attachments: Attachment[]; detached: Attachment[] } {
  if (!before.includes("<!--") && !after.includes("<!--")) return { attachments, detached };
  const was = markerNames(before);
  const now = markerNames(after);
  const leaving = attachments.filter((a) => was.has(a.name) && !now.has(a.name));
  const returning = detached.filter((a) => now.has(a.name));
  if (leaving.length === 0 && returning.length === 0) return { attachments, detached };
  const left = new Set(leaving.map((a) => a.name));
  const back = new Set(returning.map((a) => a.name));
  return {
    attachments: [...attachments.filter((a) => !left.has(a.name)), ...returning],
    detached: [...detached.filter((a) => !back.has(a.name)), ...leaving.filter((a) => !detached.some((d) => d.name === a.name))],
  };
}

function withText(state: MemoEditorState, before: string, content: string): MemoEditorState {
  const { attachments, detached } = reconcileDetached(before, content, state.metadata.attachments, state.detachedInlineAttachments);
  return {
    ...state,
    content,
    metadata: attachments === state.metadata.attachments ? state.metadata : { ...state.metadata, attachments },
    detachedInlineAttachments: detached,
  };
}

export function editorReducer(state: MemoEditorState, action: EditorAction): MemoEditorState {
  switch (action.type) {
    case "INIT_MEMO": {
      const p = action.payload;
      const base = p.base ?? { ...state.base, content: p.content };
      const next: MemoEditorState = {
        ...state,
        metadata: { ...state.metadata, ...p.metadata },
        timestamps: p.timestamps ?? state.timestamps,
        base,
        detachedInlineAttachments: [],
        contentVersion: state.contentVersion + 1,
      };
      return withText(next, base.content, p.content);
    }
    case "UPDATE_CONTENT":
      return { ...withText(state, state.content, action.payload), contentVersion: state.contentVersion + 1 };
    case "UPDATE_CONTENT_FROM_EDITOR":
      if (action.payload === state.content) return state;
      return withText(state, state.content, action.payload);
    case "REBASE_CONTENT":
      return { ...state, base: { ...state.base, content: action.payload } };
    case "SET_METADATA":
      return { ...state, metadata: { ...state.metadata, ...action.payload } };
    case "ADD_ATTACHMENT":
      return { ...state, metadata: { ...state.metadata, attachments: [...state.metadata.attachments, action.payload] } };
    case "RENAME_ATTACHMENTS": {
      const map = new Map(action.payload.map((r) => [r.from, r.to]));
      if (!state.metadata.attachments.some((a) => map.has(a.name))) return state;
      const attachments = state.metadata.attachments.map((a) => (map.has(a.name) ? { ...a, name: map.get(a.name)! } : a));
      return { ...state, metadata: { ...state.metadata, attachments } };
    }
    case "REMOVE_ATTACHMENT":
      return {
        ...state,
        metadata: { ...state.metadata, attachments: state.metadata.attachments.filter((a) => a.name !== action.payload) },
        detachedInlineAttachments: state.detachedInlineAttachments.filter((a) => a.name !== action.payload),
      };
    case "CLEAR_DETACHED_INLINE_ATTACHMENTS":
      return state.detachedInlineAttachments.length ? { ...state, detachedInlineAttachments: [] } : state;
    case "ADD_LOCAL_FILE":
      return { ...state, localFiles: [...state.localFiles, action.payload] };
    case "REMOVE_LOCAL_FILE":
      return { ...state, localFiles: state.localFiles.filter((f) => f.previewUrl !== action.payload) };
    case "SET_LOCAL_FILES":
      return { ...state, localFiles: action.payload };
    case "CLEAR_LOCAL_FILES":
      return { ...state, localFiles: [] };
    case "SET_LOADING":
      return { ...state, ui: { ...state.ui, isLoading: { ...state.ui.isLoading, [action.payload.key]: action.payload.value } } };
    case "SET_DRAGGING":
      return { ...state, ui: { ...state.ui, isDragging: action.payload } };
    case "SET_COMPOSING":
      return { ...state, ui: { ...state.ui, isComposing: action.payload } };
    case "RESET":
      return { ...defaultEditorState(), contentVersion: state.contentVersion + 1 };
    case "BEGIN_SESSION":
      return { ...(action.payload ?? defaultEditorState()), detachedInlineAttachments: [], contentVersion: state.contentVersion + 1 };
  }
}
