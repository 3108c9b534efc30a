// The control object every memo editor is driven through. Positions are text offsets (clamped to the
// document); line numbers are 0-based.

import type { EditorState } from "@codemirror/state";
import type { TextEdit } from "../commands/edit";
import type { ToggleMemoryCell } from "../commands/block";

export interface EditorChangeEvent {
  docChanged: boolean;
  /** Every change of the update was the host writing its text prop. */
  outside?: boolean;
}
export type EditorChangeListener = (event: EditorChangeEvent) => void;

export interface PendingUploadInfo {
  label: string;
  filename: string;
  previewUrl?: string;
}

export interface InlineDiffEntry {
  from: number;
  to: number;
  removed: string;
}

export interface DictationSpec {
  from: number;
  to: number;
  stopLabel: string;
  /** What the anchor's stop button does. */
  onStop?: () => void;
}

export interface ToggleControl {
  get(): boolean;
  canToggle(): boolean;
  set(on: boolean): void;
}

export interface SelectionRangeInfo {
  start: number;
  end: number;
}

export interface EditorActions {
  focus(): void;
  scrollToCursor(): void;
  scrollToRange(from: number, to: number): void;
  insertText(text: string, prefix?: string, suffix?: string): void;
  removeText(from: number, length: number): void;
  /** Replaces the whole text; `history: false` keeps the write out of undo (the text the editor opens with). */
  setContent(text: string, opts?: { history?: boolean; outside?: boolean }): void;
  replaceTextSilently(find: string, replace: string): number;
  replaceMarkerSilently(oldName: string, newName: string): number;
  upsertTrailingMarker(prefix: string, text: string): string;
  getContent(): string;
  focusInlineImage(name: string, side: "before" | "after"): boolean;
  anchorInlineImage(id: string): void;
  anchorInlineImageAtPoint(id: string, x: number, y: number): boolean;
  releaseInlineImageAnchor(id: string): void;
  clearInlineImageAnchors(): void;
  insertInlineImagesAtAnchor(id: string, names: string[]): boolean;
  appendInlineImages(names: string[]): void;
  insertInlineMarkersAtAnchor(id: string, markers: string[]): boolean;
  appendInlineMarkers(markers: string[]): void;
  insertInlineAudiosAtAnchor(id: string, names: string[]): boolean;
  appendInlineAudios(names: string[]): void;
  showPendingUploadCard(id: string, anchorId: string | null | undefined, info: PendingUploadInfo): void;
  hidePendingUploadCard(id: string): void;
  getSelectedContent(): string;
  getCursorPosition(): number;
  getPositionAtClientY(y: number): number | null;
  getVisibleCaretPosition(): number | null;
  setCursorPosition(from: number, to?: number): void;
  getCursorLineNumber(): number;
  getLine(n: number): string;
  setLine(n: number, text: string): void;
  isFocused(): boolean;
  getSelectionRange(): SelectionRangeInfo;
  notifyInput(): void;
  undo(): boolean;
  redo(): boolean;
  historyDepth(): { undo: number; redo: number };
  openSearch(): boolean;
  prepareTableContext(element: Element | null): void;
  getTableContext(): unknown;
  runTableAction(action: string): boolean;
  openTablePicker(): boolean;
  insertFootnote(): void;
  indent(): void;
  outdent(): void;
  openLinkEditor(): boolean;
  getSourceMode(): boolean;
  canToggleSourceMode(): boolean;
  setSourceMode(on: boolean): void;
  toggleSourceMode(): void;
  getPropertiesVisible(): boolean;
  canToggleProperties(): boolean;
  setPropertiesVisible(on: boolean): void;
  toggleProperties(): void;
  subscribe(listener: EditorChangeListener): () => void;
  showInlineDiff(entries: InlineDiffEntry[]): void;
  showDictation(spec: DictationSpec | null | undefined): void;
  writeDictation(text: string): void;
  commitDictation(text: string): void;

  // What the formatting commands build on (not for hosts).
  /** The editor's current state, or null before the view exists. */
  getEditorState(): EditorState | null;
  /** Applies one command edit as one undoable step and focuses the editor. */
  applyEdit(edit: TextEdit): void;
  /** The per-editor memory of block toggles. */
  toggleMemory(): ToggleMemoryCell;
  /**
   * Starts the link completion's click grace; a string or null replaces the pending alias (the title the
   * wiki-link command wrapped), undefined keeps it.
   */
  beginLinkCompletion(alias: string | null | undefined): void;
}

/** Names of every method, in the order above (the proxy forwards exactly these). */
export const EDITOR_ACTION_NAMES = [
  "focus",
  "scrollToCursor",
  "scrollToRange",
  "insertText",
  "removeText",
  "setContent",
  "replaceTextSilently",
  "replaceMarkerSilently",
  "upsertTrailingMarker",
  "getContent",
  "focusInlineImage",
  "anchorInlineImage",
  "anchorInlineImageAtPoint",
  "releaseInlineImageAnchor",
  "clearInlineImageAnchors",
  "insertInlineImagesAtAnchor",
  "appendInlineImages",
  "insertInlineMarkersAtAnchor",
  "appendInlineMarkers",
  "insertInlineAudiosAtAnchor",
  "appendInlineAudios",
  "showPendingUploadCard",
  "hidePendingUploadCard",
  "getSelectedContent",
  "getCursorPosition",
  "getPositionAtClientY",
  "getVisibleCaretPosition",
  "setCursorPosition",
  "getCursorLineNumber",
  "getLine",
  "setLine",
  "isFocused",
  "getSelectionRange",
  "notifyInput",
  "undo",
  "redo",
  "historyDepth",
  "openSearch",
  "prepareTableContext",
  "getTableContext",
  "runTableAction",
  "openTablePicker",
  "insertFootnote",
  "indent",
  "outdent",
  "openLinkEditor",
  "getSourceMode",
  "canToggleSourceMode",
  "setSourceMode",
  "toggleSourceMode",
  "getPropertiesVisible",
  "canToggleProperties",
  "setPropertiesVisible",
  "toggleProperties",
  "subscribe",
  "showInlineDiff",
  "showDictation",
  "writeDictation",
  "commitDictation",
  "getEditorState",
  "applyEdit",
  "toggleMemory",
  "beginLinkCompletion",
] as const satisfies ReadonlyArray<keyof EditorActions>;

// Every method of the control object must be in the list the proxy forwards.
type Unlisted = Exclude<keyof EditorActions, (typeof EDITOR_ACTION_NAMES)[number]>;
export const ALL_ACTIONS_LISTED: [Unlisted] extends [never] ? true : Unlisted = true;
