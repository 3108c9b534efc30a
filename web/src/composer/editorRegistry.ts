// The mounted editors of this page and the one the user works in; window menus and dialogs act on it. Also
// the pane editor holder: the control object of the editor in the desktop object pane, for the pane's buttons.

import { useRef, useSyncExternalStore } from "react";
import type { EditorActions } from "../editor/host";

export interface RegisteredEditor {
  id: string;
  memoName?: string;
  editFormat(run: (actions: EditorActions) => void): void;
  flushForHost(): Promise<void>;
  ai?: {
    recommendTags(): void;
    polish(): void;
    /** True when the text changed. */
    applyTags(tags: string[]): boolean;
  };
  saveRemoteImage?(): void;
  view: { sourceMode(): boolean; canToggleSourceMode(): boolean; toggleSourceMode(): void };
}

export interface EditorViewState {
  sourceMode: boolean;
  canToggleSourceMode: boolean;
}

type Listener = () => void;

const editors = new Map<string, RegisteredEditor>();
let activeId: string | null = null;
const listeners = new Set<Listener>();
const emit = () => {
  for (const l of [...listeners]) l();
};
const subscribe = (listener: Listener): (() => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

/** Stores an editor (an entry with the same id is replaced in place); returns its unregister function. */
export function registerEditor(entry: RegisteredEditor): () => void {
  editors.set(entry.id, entry);
  if (activeId === null || !editors.has(activeId)) activeId = entry.id;
  emit();
  return () => {
    // A late call for an entry that was replaced since leaves the new one alone.
    if (editors.get(entry.id) !== entry) return;
    editors.delete(entry.id);
    if (activeId === entry.id) activeId = null;
    emit();
  };
}

export function setActiveEditor(id: string): void {
  if (!editors.has(id) || activeId === id) return;
  activeId = id;
  emit();
}

/** The active editor, else the most recently inserted one still registered. */
export function getActiveEditor(): RegisteredEditor | null {
  if (activeId !== null) {
    const e = editors.get(activeId);
    if (e) return e;
  }
  let last: RegisteredEditor | null = null;
  for (const e of editors.values()) last = e;
  return last;
}

export function hasEditors(): boolean {
  return editors.size > 0;
}

export function useHasEditors(): boolean {
  return useSyncExternalStore(subscribe, hasEditors, hasEditors);
}

export function activeEditorViewState(): EditorViewState {
  const e = getActiveEditor();
  if (!e) return { sourceMode: false, canToggleSourceMode: false };
  return { sourceMode: !!e.view.sourceMode(), canToggleSourceMode: !!e.view.canToggleSourceMode() };
}

/** The active editor's view flags; a new value only when one of them changed. */
export function useActiveEditorViewState(): EditorViewState {
  const last = useRef<EditorViewState>({ sourceMode: false, canToggleSourceMode: false });
  const read = () => {
    const next = activeEditorViewState();
    const prev = last.current;
    if (prev.sourceMode === next.sourceMode && prev.canToggleSourceMode === next.canToggleSourceMode) return prev;
    return (last.current = next);
  };
  return useSyncExternalStore(subscribe, read, read);
}

/** Tells listeners something about the editors changed (a source-mode toggle), without changing the registry. */
export function notifyEditorsChanged(): void {
  emit();
}

/** The older object form, kept for the menu code. */
export const editorRegistry = {
  register: registerEditor,
  activate: setActiveEditor,
  active(): RegisteredEditor | null {
    return activeId ? (editors.get(activeId) ?? null) : null;
  },
  get(id: string): RegisteredEditor | null {
    return editors.get(id) ?? null;
  },
  all(): RegisteredEditor[] {
    return [...editors.values()];
  },
  subscribe,
};

// --- the pane editor holder ---

let paneEditor: EditorActions | null = null;
const paneListeners = new Set<Listener>();
export const subscribePaneEditor = (l: Listener): (() => void) => {
  paneListeners.add(l);
  return () => void paneListeners.delete(l);
};

export function setPaneEditor(control: EditorActions | null | undefined): void {
  const next = control ?? null;
  if (next === paneEditor) return;
  paneEditor = next;
  for (const l of [...paneListeners]) l();
}

export function getPaneEditor(): EditorActions | null {
  return paneEditor;
}

export function usePaneEditor(): EditorActions | null {
  return useSyncExternalStore(subscribePaneEditor, getPaneEditor, getPaneEditor);
}
