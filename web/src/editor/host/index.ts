export { MemoEditorHost, EXTERNAL_WRITEBACK_DROPPED, isWholeContentChange, type MemoEditorHostProps } from "./MemoEditorHost";
export { createEditorActionsProxy, type EditorActionsProxy } from "./proxy";
export {
  createEditorActions,
  clearPendingLinkAlias,
  linkClicksSuppressed,
  pendingLinkAlias,
  LINK_CLICK_GRACE_MS,
  type ActionsHost,
  type EditorController,
} from "./actions";
export {
  anchorPosition,
  dictationField,
  inlineAnchorsField,
  inlineDiffField,
  pendingCardsField,
  wholeContentChange,
  MAX_ANCHORS,
} from "./fields";
export {
  EDITOR_ACTION_NAMES,
  type DictationSpec,
  type EditorActions,
  type EditorChangeEvent,
  type EditorChangeListener,
  type InlineDiffEntry,
  type PendingUploadInfo,
  type SelectionRangeInfo,
  type ToggleControl,
} from "./types";
export {
  caretScrollDelta,
  handoverPosition,
  recordCaretFromPoint,
  recordCaretHandover,
  takeCaretHandover,
  type CaretHandover,
} from "./caret";
export { editorDebug, editorDebugEnabled } from "./debug";
