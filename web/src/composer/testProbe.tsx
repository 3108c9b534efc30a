// Test builds of the shell only: end-to-end runs open a composer on any memo (pages that host an existing
// memo's editor come with other parts of the app) through `window.__QV_COMPOSER_PROBE__`. Loaded only after
// the shell answered a command that test builds alone register.

import type { Root } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { EditorActions } from "../editor/host";
import type { MemoComposerProps } from "./MemoComposer";
import { draftStore } from "./drafts/store";

export interface ComposerProbe {
  /** Mounts one composer in an overlay of its own (data-testid "probe-composer"); replaces any earlier one. */
  mount(props: Pick<MemoComposerProps, "memoName" | "cacheKey" | "autosaveOnly">): Promise<void>;
  unmount(): void;
  /** The text the editor shows. */
  editorText(): string | null;
  /** Replaces the editor's text as a user's edit would. */
  setText(text: string): void;
  /** The stored draft under a key, and the key of a memo's draft. */
  draft(key: string): string | null;
  memoDraftKey(userPrefix: string, memoName: string): string;
}

declare global {
  interface Window {
    __QV_COMPOSER_PROBE__?: ComposerProbe;
  }
}

export function installComposerProbe(): boolean {
  if (typeof window === "undefined" || window.__QV_COMPOSER_PROBE__) return false;
  let root: Root | null = null;
  let host: HTMLDivElement | null = null;
  const actions: { current: EditorActions | null } = { current: null };
  const client = new QueryClient();
  const probe: ComposerProbe = {
    async mount(props) {
      // Reached at call time rather than when this module loads: the probe loads at start-up beside the
      // app's own chunks, and a binding taken then has been seen missing (not yet evaluated) at the first call.
      const [{ createRoot }, { MemoComposer }, { AuthContext }, { localStoreUserName }] = await Promise.all([
        import("react-dom/client"),
        import("./MemoComposer"),
        import("../api/session/AuthProvider"),
        import("../store"),
      ]);
      probe.unmount();
      host = document.createElement("div");
      host.setAttribute("data-testid", "probe-composer");
      host.style.cssText = "position:fixed;left:10%;top:10%;width:80%;height:60%;z-index:9999;background:white;border:1px solid #888;";
      document.body.appendChild(host);
      root = createRoot(host);
      root.render(
        <QueryClientProvider client={client}>
          {/* The signed-in user, for what the composer offers of theirs (the templates of a dictation's fill). */}
          <AuthContext.Provider value={{ currentUser: { name: localStoreUserName() } } as never}>
            <MemoComposer {...props} editorActionsRef={actions} fullHeight />
          </AuthContext.Provider>
        </QueryClientProvider>,
      );
    },
    unmount() {
      root?.unmount();
      host?.remove();
      root = null;
      host = null;
    },
    editorText() {
      const a = actions.current as (EditorActions & { target?: () => EditorActions | null }) | null;
      return a && (!a.target || a.target()) ? a.getContent() : null;
    },
    setText(text) {
      actions.current?.setContent(text);
    },
    draft: (key) => localStorage.getItem(key),
    memoDraftKey: (userPrefix, memoName) => draftStore.key(userPrefix, undefined, memoName),
  };
  window.__QV_COMPOSER_PROBE__ = probe;
  return true;
}
