// Contexts the root layout provides to the pages inside it.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

/** The todo page can take over the sidebar's lower part with its own content. */
export interface TodoSidebarSlot {
  claimed: boolean;
  target: HTMLElement | null;
  setTarget: (el: HTMLElement | null) => void;
  claim: () => void;
  release: () => void;
}

const TodoSlotContext = createContext<TodoSidebarSlot | null>(null);

export function TodoSidebarSlotProvider({ children }: { children: ReactNode }) {
  const [claimed, setClaimed] = useState(false);
  const [target, setTarget] = useState<HTMLElement | null>(null);
  const claim = useCallback(() => setClaimed(true), []);
  const release = useCallback(() => setClaimed(false), []);
  const value = useMemo(() => ({ claimed, target, setTarget, claim, release }), [claimed, target, claim, release]);
  return <TodoSlotContext.Provider value={value}>{children}</TodoSlotContext.Provider>;
}

export function useTodoSidebarSlot(): TodoSidebarSlot {
  const ctx = useContext(TodoSlotContext);
  if (!ctx) throw new Error("useTodoSidebarSlot must be used within the root layout");
  return ctx;
}

export type ExplorerKind = "home" | "explore" | "archived" | "profile";

export function explorerKindFor(pathname: string): ExplorerKind {
  if (pathname === "/") return "home";
  if (pathname === "/explore") return "explore";
  if (pathname === "/archived") return "archived";
  if (/^\/u\/[^/]+\/?$/.test(pathname)) return "profile";
  return "home";
}

export interface ExplorerContextValue {
  kind: ExplorerKind;
  /** Whose statistics and tags the sidebar shows; none in the explore context. */
  statsUserName: string | undefined;
}

export const ExplorerContext = createContext<ExplorerContextValue>({ kind: "home", statsUserName: undefined });

export function useExplorerContext(): ExplorerContextValue {
  return useContext(ExplorerContext);
}

/** Actions of the frame that pages and menus ask for. */
export interface FrameActions {
  toggleSidebar: () => void;
  openSettings: (section?: string, scrollTarget?: string) => void;
  openInbox: () => void;
  openQuickMemo: (seed?: string, voice?: boolean) => void;
  sidebarOccupiedWidth: number;
}

export const FrameActionsContext = createContext<FrameActions | null>(null);

export function useFrameActions(): FrameActions {
  const ctx = useContext(FrameActionsContext);
  if (!ctx) throw new Error("useFrameActions must be used within the root layout");
  return ctx;
}
