// A memo in a window of its own. The shell creates the window hidden; this page reveals it, keeps its
// title bar in step with the memo, and closes it when nobody is signed in any more. The window has
// native decorations, so the page draws no window buttons of its own.
import { useEffect, useRef, useState } from "react";
import { useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { State, type Memo } from "@quorvale/proto";
import { useAuth, useInstance } from "../../api/session";
import { flushAll } from "../../composer/boot";
import { ListRenderSettings, MemoView, cardUserOf } from "../../memo";
import { useMemoDetail } from "../../memo/queries";
import { inShell } from "../../platform/bridge";
import { noteWindowCommands, openNoteWindow, ownWindow } from "../../platform/windows";
import { MemoFilterProvider } from "../filters/MemoFilterProvider";
import { neighbours } from "../neighbours";
import { noteTitleFromContent } from "./noteTitle";
import { DesktopMenuHost } from "../menu";
import { adoptAndRecheck, useWindowMenuState } from "./windowPage";

const REVEAL_TIMEOUT_MS = 300;
const TITLE_DELAY_MS = 300;
const SIGNED_OUT_FLUSH_MS = 800;

export default function NoteWindow() {
  const { t } = useTranslation();
  const params = useParams();
  const uid = (params.uid ?? "").replace(/^memos\//, "");
  const name = uid ? `memos/${uid}` : "";
  const auth = useAuth();
  const signedOut = inShell() && auth.isInitialized && !auth.currentUser;
  useWindowMenuState(true);

  const query = useMemoDetail(name, { enabled: !!uid && !signedOut });
  const memo = query.data as Memo | undefined;

  // The main window may sign in (or refresh the token) while this window is open.
  const authRef = useRef(auth);
  authRef.current = auth;
  useEffect(() => {
    if (!inShell()) return;
    const recheck = () => void adoptAndRecheck(authRef.current);
    recheck();
    const onVisible = () => document.visibilityState === "visible" && recheck();
    const stopFocus = ownWindow.onFocusChanged((focused) => focused && recheck());
    window.addEventListener("focus", recheck);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      stopFocus();
      window.removeEventListener("focus", recheck);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, []);

  // Signed out: write what is pending, then go, once.
  const closing = useRef(false);
  useEffect(() => {
    if (!signedOut || closing.current) return;
    closing.current = true;
    void (async () => {
      try {
        await Promise.race([flushAll(SIGNED_OUT_FLUSH_MS), new Promise((r) => setTimeout(r, SIGNED_OUT_FLUSH_MS))]);
      } catch {
        // closing anyway
      }
      noteWindowCommands.close().catch(() => {});
    })();
  }, [signedOut]);

  // Shown once it has painted: two frames or 300 ms, whichever is first (a hidden view may never
  // run animation frames).
  const signedOutRef = useRef(signedOut);
  signedOutRef.current = signedOut;
  useEffect(() => {
    if (!inShell()) return;
    let done = false;
    const reveal = () => {
      if (done) return;
      done = true;
      if (signedOutRef.current) return;
      noteWindowCommands.reveal().catch(() => {});
    };
    let frame = requestAnimationFrame(() => (frame = requestAnimationFrame(reveal)));
    const timer = setTimeout(reveal, REVEAL_TIMEOUT_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);

  // Editing in place is what this window is for: its editor's code is fetched once the memo shows.
  useEffect(() => {
    if (!memo) return;
    const timer = setTimeout(() => void import("../../composer/MemoComposer").catch(() => {}), 0);
    return () => clearTimeout(timer);
  }, [!!memo]); // eslint-disable-line react-hooks/exhaustive-deps

  const title = memo ? (noteTitleFromContent(memo.content) ?? t("compose.untitled")) : t("common.memo");
  useEffect(() => {
    if (!inShell()) return;
    const timer = setTimeout(() => noteWindowCommands.updateTitle(title).catch(() => {}), TITLE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [title]);

  if (signedOut) return null;
  const WindowLock = neighbours.slots.WindowLockScreen;
  return (
    <div data-testid="note-window" className="flex h-screen w-full flex-col overflow-auto bg-background">
      <DesktopMenuHost />
      {WindowLock && <WindowLock />}
      <MemoFilterProvider>
        <NoteWindowBody memo={memo} loading={query.isPending && !!uid} missing={!uid || query.isError} />
      </MemoFilterProvider>
    </div>
  );
}

function NoteWindowBody({ memo, loading, missing }: { memo?: Memo; loading: boolean; missing: boolean }) {
  const { t } = useTranslation();
  const auth = useAuth();
  const instance = useInstance();
  const user = cardUserOf(auth.currentUser);
  const [editing, setEditing] = useState(0);
  if (!memo) {
    return (
      <p className="m-auto text-sm text-muted-foreground" data-testid="note-window-empty">
        {loading && !missing ? "" : t("message.memo-not-found")}
      </p>
    );
  }
  return (
    <ListRenderSettings setting={auth.userGeneralSetting as never}>
      <div className="mx-auto w-full max-w-3xl px-6 py-6">
        <MemoView
          key={editing}
          memo={memo}
          currentUser={user}
          showVisibility
          showPinned={memo.state === State.NORMAL}
          fullTextSurface
          reactionTypes={instance.memoRelatedSetting?.reactions}
          onOpen={(target) => void openNoteWindow(target.name)}
          onEdited={() => setEditing((n) => n + 1)}
        />
      </div>
    </ListRenderSettings>
  );
}
