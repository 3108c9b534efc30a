// The mounted editors of this page and the one that had focus last; window menus act on the active one.

import type { EditorActions } from "../editor/host";

export interface RegisteredEditor {
  id: string;
  memoName?: string;
  editFormat(run: (actions: EditorActions) => void): void;
  flushForHost(): Promise<void>;
  view: { sourceMode(): boolean; canToggleSourceMode(): boolean; toggleSourceMode(): void };
}

const editors = new Map<string, RegisteredEditor>();
let activeId: string | null = null;
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());

export const editorRegistry = {
  register(editor: RegisteredEditor): () => void {
    editors.set(editor.id, editor);
    emit();
    return () => {
      if (editors.get(editor.id) !== editor) return;
      editors.delete(editor.id);
      if (activeId === editor.id) activeId = null;
      emit();
    };
  },
  activate(id: string): void {
    if (!editors.has(id) || activeId === id) return;
    activeId = id;
    emit();
  },
  active(): RegisteredEditor | null {
    return activeId ? (editors.get(activeId) ?? null) : null;
  },
  get(id: string): RegisteredEditor | null {
    return editors.get(id) ?? null;
  },
  all(): RegisteredEditor[] {
    return [...editors.values()];
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};
