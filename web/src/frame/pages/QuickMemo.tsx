// The quick-memo window's page: a composer for a new memo. The window exists hidden from start-up, so
// nothing here starts (no sign-in check, no menu report) until the user first shows it.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { adoptShellToken, useAuth } from "../../api/session";
import { flushAll } from "../../composer/boot";
import { inShell, listen } from "../../platform/bridge";
import { ownWindow } from "../../platform/windows";
import { neighbours } from "../neighbours";
import { applyCssKey, resolveStoredPreference } from "../theme";
import { DesktopMenuHost } from "../menu";
import { adoptAndRecheck, useWindowMenuState } from "./windowPage";

const MemoComposer = lazy(() => import("../../composer/MemoComposer").then((m) => ({ default: m.MemoComposer })));

export const PINNED_KEY = "quick-memo:always-on-top";
const EXIT_FLUSH_MS = 800;

function readPinned(): boolean {
  try {
    return localStorage.getItem(PINNED_KEY) === "1";
  } catch {
    return false;
  }
}

/** Resolves once the window has been shown to the user: visible now, or at its first focus. */
function useShownOnce(): boolean {
  const [shown, setShown] = useState(() => !inShell());
  useEffect(() => {
    if (shown) return;
    let stop = () => {};
    ownWindow
      .isVisible()
      .then((visible) => {
        if (visible) setShown(true);
        else stop = ownWindow.onFocusChanged((focused) => focused && setShown(true));
      })
      .catch(() => setShown(true));
    const onFocus = () => setShown(true);
    window.addEventListener("focus", onFocus);
    return () => {
      stop();
      window.removeEventListener("focus", onFocus);
    };
  }, [shown]);
  return shown;
}

export default function QuickMemo() {
  const { t } = useTranslation();
  const auth = useAuth();
  const [tokenAdopted, setTokenAdopted] = useState(false);
  const shown = useShownOnce();
  const [pinned, setPinned] = useState(readPinned);
  const [session, setSession] = useState(0);
  const glass = typeof document !== "undefined" && document.documentElement.hasAttribute("data-window-glass");

  useEffect(() => {
    document.documentElement.setAttribute("data-shell", "");
    void adoptShellToken().finally(() => setTokenAdopted(true));
    // The shell does not wait for this window at quit; its pending draft is still written.
    if (!inShell()) return;
    return listen("app-exit-flush", () => void flushAll(EXIT_FLUSH_MS));
  }, []);

  const ready = shown && tokenAdopted;
  const initialize = auth.initialize;
  useEffect(() => {
    if (ready) void initialize();
  }, [ready, initialize]);

  // Signed in meanwhile in the main window: take the token when this window gains the focus.
  const authRef = useRef(auth);
  authRef.current = auth;
  useEffect(() => {
    if (!ready || !inShell()) return;
    const recheck = () => {
      if (!authRef.current.currentUser) void adoptAndRecheck(authRef.current);
    };
    const stop = ownWindow.onFocusChanged((focused) => focused && recheck());
    window.addEventListener("focus", recheck);
    return () => {
      stop();
      window.removeEventListener("focus", recheck);
    };
  }, [ready]);

  useWindowMenuState(shown);

  // This page has no boot gate: it tells the local store whose rows it writes itself. The main window's
  // sync cycle pushes them.
  const userName = auth.isInitialized ? auth.currentUser?.name : undefined;
  useEffect(() => {
    if (userName && inShell()) neighbours.sync.setSyncUser(userName);
  }, [userName]);

  // The theme the main window chose, whenever it changes there or this window comes forward.
  const userKnown = !!auth.currentUser;
  useEffect(() => {
    if (!userKnown) return;
    const apply = () => applyCssKey(resolveStoredPreference().key);
    const onStorage = (e: StorageEvent) => {
      if (e.key === null || e.key === "memos-theme" || e.key === "memos-appearance") apply();
    };
    window.addEventListener("storage", onStorage);
    window.addEventListener("focus", apply);
    return () => {
      window.removeEventListener("storage", onStorage);
      window.removeEventListener("focus", apply);
    };
  }, [userKnown]);

  useEffect(() => {
    if (inShell()) ownWindow.setAlwaysOnTop(pinned).catch(() => {});
  }, [pinned]);

  const togglePin = () =>
    setPinned((p) => {
      try {
        localStorage.setItem(PINNED_KEY, p ? "0" : "1");
      } catch {
        // kept for this run only
      }
      return !p;
    });

  const saved = useCallback(() => {
    setSession((n) => n + 1);
    if (!pinned && inShell()) ownWindow.hide().catch(() => {});
  }, [pinned]);

  const background = glass ? "bg-transparent" : "bg-background";
  const menu = <DesktopMenuHost enabled={shown} />;
  if (!ready || !auth.isInitialized)
    return (
      <div className={`h-screen w-full ${background}`} data-testid="quick-memo-pending">
        {menu}
      </div>
    );
  if (!auth.currentUser) {
    return (
      <div className={`flex h-screen w-full items-center justify-center ${background}`} data-testid="quick-memo-signed-out">
        <p className="text-sm text-muted-foreground">请先在主窗口登录</p>
        {menu}
      </div>
    );
  }
  const WindowLock = neighbours.slots.WindowLockScreen;
  const pinLabel = t(pinned ? "memo.quick-memo-unpin" : "memo.quick-memo-pin");
  return (
    <div className={`flex h-screen w-full flex-col ${background}`} data-testid="quick-memo">
      {menu}
      {WindowLock && <WindowLock />}
      <header
        className="relative flex h-8 shrink-0 select-none items-center justify-center"
        data-window-drag-region
        onMouseDown={(e) => {
          if (e.button === 0 && e.target === e.currentTarget && inShell()) ownWindow.startDragging().catch(() => {});
        }}
      >
        <span className="pointer-events-none text-xs font-medium text-muted-foreground">{t("memo.quick-memo-title")}</span>
        <div className="absolute right-1 top-1 flex items-center gap-1">
          <button
            type="button"
            className={`flex h-[22px] w-[22px] items-center justify-center rounded hover:bg-black/5 ${pinned ? "text-primary" : "text-muted-foreground"}`}
            aria-pressed={pinned}
            aria-label={pinLabel}
            title={pinLabel}
            data-testid="quick-memo-pin"
            onClick={togglePin}
          >
            <PinIcon />
          </button>
          {!glass && (
            <button
              type="button"
              className="flex h-[22px] w-[22px] items-center justify-center rounded text-muted-foreground hover:bg-black/5"
              aria-label={t("common.close")}
              title={t("common.close")}
              data-testid="quick-memo-close"
              onClick={() => inShell() && ownWindow.hide().catch(() => {})}
            >
              ×
            </button>
          )}
        </div>
      </header>
      <div className="min-h-0 flex-1 px-2 pb-2" style={{ fontSize: 16 }}>
        <Suspense fallback={null}>
          <MemoComposer
            sessionKey={session}
            cacheKey="quick-memo"
            autoFocus
            fullHeight
            toolbar="doc"
            placeholder={t("memo.quick-memo-placeholder")}
            onConfirm={saved}
          />
        </Suspense>
      </div>
    </div>
  );
}

function PinIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" style={{ transform: "rotate(45deg)" }} aria-hidden>
      <path d="M12 17v5M9 10.76V6h6v4.76l2 3.24H7l2-3.24zM8 2h8" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
