// Holds one composer session's state; a new session key begins a fresh session from the initial state.

import { createContext, useContext, useLayoutEffect, useMemo, useReducer, useRef, type Dispatch, type ReactNode } from "react";
import { editorActions, editorReducer, type EditorAction } from "./reducer";
import { defaultEditorState, type MemoEditorState } from "./types";

export interface EditorContextValue {
  state: MemoEditorState;
  dispatch: Dispatch<EditorAction>;
  actions: typeof editorActions;
}

const EditorContext = createContext<EditorContextValue | null>(null);

export function EditorProvider({
  children,
  initialEditorState,
  sessionKey,
}: {
  children: ReactNode;
  initialEditorState?: MemoEditorState;
  sessionKey?: string | number;
}) {
  const [state, dispatch] = useReducer(editorReducer, initialEditorState, (s) => s ?? defaultEditorState());
  const lastSession = useRef(sessionKey);
  useLayoutEffect(() => {
    if (lastSession.current === sessionKey) return;
    lastSession.current = sessionKey;
    dispatch(editorActions.beginSession(initialEditorState));
  }, [sessionKey, initialEditorState]);
  const value = useMemo(() => ({ state, dispatch, actions: editorActions }), [state]);
  return <EditorContext.Provider value={value}>{children}</EditorContext.Provider>;
}

export function useEditorContext(): EditorContextValue {
  const value = useContext(EditorContext);
  if (!value) throw new Error("useEditorContext must be used within EditorProvider");
  return value;
}
