// Contexts the rendered memo reads: the surrounding card, the embed depth, quoted blocks and the page's
// rendering preferences. Each has a harmless default, so content renders anywhere.

import { createContext, useContext, useEffect, useState } from "react";
import type { Memo } from "@quorvale/proto";

export interface MemoViewContextValue {
  memo?: Memo;
  readonly: boolean;
  /** Opens a memo ("memos/" + uid), optionally with a highlight; the page's own rule (pane or route). */
  openMemo?: (name: string, opts?: { highlight?: string }) => void;
}

export const MemoViewContext = createContext<MemoViewContextValue | null>(null);
export const useMemoViewContext = () => useContext(MemoViewContext);

export interface EmbedContextValue {
  depth: number;
  trail: readonly string[];
}
export const EmbedContext = createContext<EmbedContextValue>({ depth: 0, trail: [] });

export interface QuotingMemo {
  name: string;
  title: string;
}
/** Anchor (without "^") -> the memos that quote that block; supplied by the detail view. */
export const BlockBacklinksContext = createContext<ReadonlyMap<string, QuotingMemo[]>>(new Map());

/** Inside a scrolling list: content renders in idle time after its row mounts, so scrolling stays smooth. */
export const DeferredRenderContext = createContext(false);

export interface RenderSettings {
  paragraphSpacing: string;
  /** Whether ticking a task asks for its result. */
  askResultOnCompletion: boolean;
  /** Creates a memo (content, visibility) and answers its name; absent where memos cannot be created. */
  createMemo?: (content: string) => Promise<string>;
  /** The active tag filter and how to apply one (lists only). */
  tagFilter?: { active: (tag: string) => boolean; apply: (tag: string) => void };
  /** Opens an address outside the application. */
  openExternal?: (url: string) => void;
}

/** What a memo read for a link or an embed looks like to the rendered content. */
export interface MemoDetailState {
  isLoading: boolean;
  error: unknown;
  data?: Memo;
}

export interface MemoUpdate {
  update: Partial<Memo> & { name: string };
  updateMask: string[];
  optimistic?: boolean;
}

/**
 * How rendered content reads and writes memos (link targets, embeds, ticked tasks, repaired links). The
 * views supply it; the renderer imports nothing of the store. Without a provider nothing loads and
 * nothing is written.
 */
export interface MemoDataAccess {
  /** A hook: the detail of one memo ("memos/" + uid). */
  useMemoDetail: (name: string, options?: { enabled?: boolean }) => MemoDetailState;
  /** A hook: saving memo changes and refreshing the views that show them. */
  useMemoWriter: () => {
    update: (request: MemoUpdate) => Promise<unknown>;
    refreshMemo: (name: string) => void;
    refreshLists: () => void;
  };
  /** The signed-in user's memos other than the host whose first-line title equals the title. */
  findByTitle: (title: string, hostName?: string) => Promise<Memo[]>;
}

const NO_MEMO: MemoDetailState = { isLoading: false, error: undefined };
const refused = () => Promise.reject(new Error("memos cannot be changed here"));
export const MemoDataContext = createContext<MemoDataAccess>({
  useMemoDetail: () => NO_MEMO,
  useMemoWriter: () => ({ update: refused, refreshMemo: () => undefined, refreshLists: () => undefined }),
  findByTitle: async () => [],
});
export const useMemoData = () => useContext(MemoDataContext);

export const RenderSettingsContext = createContext<RenderSettings>({ paragraphSpacing: "normal", askResultOnCompletion: false });
export const useRenderSettings = () => useContext(RenderSettingsContext);

/** The theme key on the document element ("…-dark" for dark themes), following changes. */
export function useResolvedThemeKey(): string {
  const read = () => (typeof document === "undefined" ? "" : (document.documentElement.getAttribute("data-theme") ?? ""));
  const [key, setKey] = useState(read);
  useEffect(() => {
    const observer = new MutationObserver(() => setKey(read()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, []);
  return key;
}

export const isDarkThemeKey = (key: string) => key.endsWith("-dark");
