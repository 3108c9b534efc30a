// A stable stand-in handed to hosts before the editor view exists; calls go to the real control object
// once it is attached. Before that, every method answers what an absent editor would.

import type { EditorActions } from "./types";
import { EDITOR_ACTION_NAMES } from "./types";

type AnyFn = (...args: unknown[]) => unknown;

const ABSENT: Partial<Record<keyof EditorActions, () => unknown>> = {
  replaceTextSilently: () => 0,
  replaceMarkerSilently: () => 0,
  getContent: () => "",
  focusInlineImage: () => false,
  anchorInlineImageAtPoint: () => false,
  insertInlineImagesAtAnchor: () => false,
  insertInlineMarkersAtAnchor: () => false,
  insertInlineAudiosAtAnchor: () => false,
  getSelectedContent: () => "",
  getCursorPosition: () => 0,
  getPositionAtClientY: () => null,
  getVisibleCaretPosition: () => null,
  getCursorLineNumber: () => 0,
  getLine: () => "",
  isFocused: () => false,
  getSelectionRange: () => ({ start: 0, end: 0 }),
  undo: () => false,
  redo: () => false,
  historyDepth: () => ({ undo: 0, redo: 0 }),
  openSearch: () => false,
  getTableContext: () => null,
  runTableAction: () => false,
  openTablePicker: () => false,
  openLinkEditor: () => false,
  getSourceMode: () => false,
  canToggleSourceMode: () => false,
  getPropertiesVisible: () => false,
  canToggleProperties: () => false,
  getEditorState: () => null,
};

export type EditorActionsProxy = EditorActions & {
  attach(actions: EditorActions | null): void;
  /** The attached control object, if any. */
  target(): EditorActions | null;
};

export function createEditorActionsProxy(): EditorActionsProxy {
  let target: EditorActions | null = null;
  // Listeners subscribed before the view exists are carried over to each attached object.
  const early = new Map<(e: { docChanged: boolean }) => void, (() => void) | null>();
  const memory = { current: null };
  const proxy = {} as Record<string, unknown>;
  for (const name of EDITOR_ACTION_NAMES) {
    proxy[name] = (...args: unknown[]) => {
      if (target) return (target[name] as AnyFn)(...args);
      if (name === "upsertTrailingMarker") return "";
      if (name === "toggleMemory") return memory;
      return ABSENT[name]?.();
    };
  }
  proxy.subscribe = (listener: (e: { docChanged: boolean }) => void) => {
    early.set(listener, target ? target.subscribe(listener) : null);
    return () => {
      const off = early.get(listener);
      early.delete(listener);
      off?.();
    };
  };
  proxy.attach = (next: EditorActions | null) => {
    if (next === target) return;
    for (const [listener, off] of early) {
      off?.();
      early.set(listener, next ? next.subscribe(listener) : null);
    }
    target = next;
  };
  proxy.target = () => target;
  return proxy as unknown as EditorActionsProxy;
}
