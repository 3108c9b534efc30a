// The frame of every signed-in page of the main window: sidebar, page content, panels, global shortcuts
// and the events by which the page and the shell ask the frame for something.
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, useSyncExternalStore, type ComponentType } from "react";
import { Outlet, useLocation, useNavigate, useSearchParams } from "react-router";
import { onlineManager, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { totalMemoCount, useAuth, useUser, useUserStats } from "../../api/session";
import { inShell, invoke, listen } from "../../platform/bridge";
import { isDesktopShell, platform } from "../../platform/platform";
import { ShortcutSettingsProvider, useKeyboardShortcuts, useShortcut } from "../../shortcuts";
import { sessionBackend } from "../../api/session";
import { useMemoFilterContext } from "../filters/MemoFilterProvider";
import { neighbours } from "../neighbours";
import { useCreateMemo } from "../../memo/queries";
import { composeMemo, visibilityOf } from "../workspace/composeMemo";
import { ROUTES } from "../routes/constants";
import { resolveStoredPreference } from "../theme";
import { toast } from "../toast";
import { applyFontScaleStep } from "../typography/devicePrefs";
import { toAccelerator } from "./accelerator";
import { ExplorerContext, FrameActionsContext, TodoSidebarSlotProvider, explorerKindFor, type FrameActions } from "./contexts";
import { DesktopMenuHost } from "../menu";
import { reportLayoutMenuState } from "./menuState";
import { PANEL_CLOSE_EVENT, PANEL_OPEN_EVENTS } from "../../settings/catalog";
import { MessageCenterPanel, QuickMemoDialog, SettingsPanel } from "./panels";
import { Sidebar } from "./Sidebar";
import {
  INITIAL_COLLAPSE,
  SIDEBAR_ANIMATION_MS,
  collapseReducer,
  loadSidebarWidth,
  storeSidebarWidth,
} from "./sidebarState";
import { LATEST_RELEASE_NOTES_VERSION, WHATS_NEW_DELAY_MS, WHATS_NEW_KEY, whatsNewDecision } from "./whatsNew";

const GUTTER = 24;
const APP_READY_DELAY_MS = 350;
const FOCUS_SEARCH_WAIT_MS = 2000;
const NO_DRAG_STRIP = new Set(["/", "/archived", "/explore"]);

interface PanelState {
  settings: { open: boolean; section: string; scroll?: string; key: number };
  inbox: boolean;
  quickMemo: { open: boolean; seed: string; voice: boolean };
}

function useLock() {
  return useSyncExternalStore(neighbours.appLock.subscribe, neighbours.appLock.status, neighbours.appLock.status);
}

function useUnread() {
  return useSyncExternalStore(neighbours.inbox.subscribe, neighbours.inbox.unreadCount, neighbours.inbox.unreadCount);
}

function hasWorkspaceHost(): boolean {
  return document.documentElement.hasAttribute("data-desktop-pane-host");
}

/** Global shortcut rows of the root layout; each honours the user's overrides. */
function GlobalShortcuts(props: {
  actions: FrameActions;
  focusSearch: () => void;
  goHome: () => void;
  lockStatus: string | null;
}) {
  const notWeb = platform !== "web";
  const desktop = platform === "desktop";
  const { actions } = props;
  useShortcut("global.new-memo", () => window.dispatchEvent(new CustomEvent("desktop-new-memo", { detail: { voice: false } })), {
    enabled: notWeb,
    skipWhenInputFocused: true,
  });
  useShortcut("global.quick-memo", () => actions.openQuickMemo());
  useShortcut("global.quick-voice", () => window.dispatchEvent(new CustomEvent("desktop-new-memo", { detail: { voice: true } })));
  useShortcut("global.sidebar-toggle", actions.toggleSidebar, { skipWhenInputFocused: true });
  useShortcut("global.open-settings", () => actions.openSettings("preference"), { skipWhenInputFocused: true });
  useShortcut("global.open-keyboard-shortcuts-help", () => actions.openSettings("keyboard-shortcuts"), { skipWhenInputFocused: true });
  useShortcut("global.font-increase", () => applyFontScaleStep("increase"), { enabled: desktop });
  useShortcut("global.font-decrease", () => applyFontScaleStep("decrease"), { enabled: desktop });
  useShortcut("global.font-reset", () => applyFontScaleStep("reset"), { enabled: desktop });
  useShortcut("global.reload", () => window.location.reload(), { skipWhenInputFocused: true });
  useShortcut("global.sync-now", () => neighbours.sync.syncNow(), { enabled: notWeb, skipWhenInputFocused: true });
  useShortcut("global.go-home", props.goHome, { skipWhenInputFocused: true });
  useShortcut("global.app-lock", () => neighbours.appLock.lockNow(), {
    enabled: props.lockStatus === "unlocked",
    skipWhenInputFocused: true,
  });
  useShortcut("global.search-focus", props.focusSearch, { skipWhenInputFocused: true });
  return null;
}

/** The shell's system-wide hotkeys follow the effective quick-memo and app-lock combinations. */
function useHotkeySync() {
  const { effective } = useKeyboardShortcuts();
  const quick = effective["global.quick-memo"] ?? "";
  const lock = effective["global.app-lock"] ?? "";
  useEffect(() => {
    if (!inShell()) return;
    invoke("sync_quick_memo_global_shortcut", { accelerator: toAccelerator(quick) }).catch((e) =>
      console.error("[quick-memo] sync_quick_memo_global_shortcut failed:", e),
    );
  }, [quick]);
  useEffect(() => {
    if (!inShell()) return;
    invoke("sync_app_lock_global_shortcut", { accelerator: toAccelerator(lock) }).catch((e) =>
      console.error("[app-lock] sync_app_lock_global_shortcut failed:", e),
    );
  }, [lock]);
}

function useWhatsNew(openAbout: () => void) {
  const { t } = useTranslation();
  useEffect(() => {
    let stored: string | null = null;
    try {
      stored = localStorage.getItem(WHATS_NEW_KEY);
    } catch {
      return;
    }
    const decision = whatsNewDecision(stored, LATEST_RELEASE_NOTES_VERSION);
    const store = () => {
      try {
        localStorage.setItem(WHATS_NEW_KEY, LATEST_RELEASE_NOTES_VERSION);
      } catch {
        // shown again next time
      }
    };
    if (decision === "silent") store();
    if (decision !== "notify") return;
    const timer = setTimeout(() => {
      store();
      toast(t("about.whats-new", { version: LATEST_RELEASE_NOTES_VERSION }), {
        duration: Infinity,
        action: { label: t("about.whats-new-action"), onClick: openAbout },
      });
    }, WHATS_NEW_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

function useKeyboardNavAttribute() {
  useEffect(() => {
    const root = document.documentElement;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Tab") root.setAttribute("data-keyboard-nav", "");
    };
    const clear = () => root.removeAttribute("data-keyboard-nav");
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", clear, true);
    window.addEventListener("blur", clear);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", clear, true);
      window.removeEventListener("blur", clear);
      clear();
    };
  }, []);
}

/** A locked app fetches nothing: running queries stop and the cache counts as offline. */
function useLockNetwork(lock: string | null) {
  const queryClient = useQueryClient();
  useEffect(() => {
    if (lock === null) return;
    if (lock === "locked") {
      void queryClient.cancelQueries();
      onlineManager.setOnline(false);
    } else {
      onlineManager.setOnline(navigator.onLine);
    }
  }, [lock, queryClient]);
}

/** Tells the shell whether the app is locked: its tray and hotkeys then bring main (and its lock screen)
 *  forward instead of the quick memo. */
function useShellLockReport(lock: string | null) {
  useEffect(() => {
    if (lock === null || !inShell()) return;
    invoke("app_lock_report_state", { locked: lock === "locked" }).catch((e) =>
      console.warn("[app-lock] app_lock_report_state failed:", e),
    );
  }, [lock]);
}

let walkWarmed = false;

function useWalkIndexWarmup() {
  useEffect(() => {
    if (walkWarmed || document.visibilityState !== "visible") return;
    const conn = (navigator as Navigator & { connection?: { saveData?: boolean; effectiveType?: string } }).connection;
    if (conn?.saveData || conn?.effectiveType === "slow-2g" || conn?.effectiveType === "2g") return;
    if (!neighbours.review.hasWalkSession()) return;
    walkWarmed = true;
    const run = () =>
      void neighbours.review.prefetchWalkIndex().catch(() => {
        walkWarmed = false;
      });
    const idle = (window as Window & { requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number }).requestIdleCallback;
    if (idle) idle(run, { timeout: 3000 });
    else setTimeout(run, 0);
  }, []);
}

export default function RootLayout() {
  const auth = useAuth();
  const location = useLocation();
  const navigate = useNavigate();
  const [searchParams] = useSearchParams();
  const filters = useMemoFilterContext();
  const lock = useLock();
  const unread = useUnread();

  const [width, setWidthState] = useState(loadSidebarWidth);
  const [collapse, dispatch] = useReducer(collapseReducer, INITIAL_COLLAPSE);
  const [resizing, setResizing] = useState(false);
  const [panels, setPanels] = useState<PanelState>({
    settings: { open: false, section: "preference", key: 0 },
    inbox: false,
    quickMemo: { open: false, seed: "", voice: false },
  });

  const setWidth = useCallback((w: number) => {
    setWidthState(w);
    storeSidebarWidth(w);
  }, []);

  const occupied = collapse.collapsed ? 0 : width;

  const actions = useMemo<FrameActions>(
    () => ({
      toggleSidebar: () => dispatch({ type: "user-toggle" }),
      openSettings: (section = "preference", scroll) =>
        setPanels((p) => ({ ...p, settings: { open: true, section, scroll, key: p.settings.key + 1 } })),
      openInbox: () => setPanels((p) => ({ ...p, inbox: true })),
      openQuickMemo: (seed = "", voice = false) => setPanels((p) => ({ ...p, quickMemo: { open: true, seed, voice } })),
      sidebarOccupiedWidth: occupied,
    }),
    [occupied],
  );

  const focusSearch = useCallback(() => {
    if (document.querySelector("[data-topbar-search]")) return;
    navigate("/");
    const start = performance.now();
    const look = () => {
      if (document.querySelector("[data-topbar-search]")) {
        window.dispatchEvent(new CustomEvent("focus-search"));
        return;
      }
      if (performance.now() - start < FOCUS_SEARCH_WAIT_MS) requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }, [navigate]);

  const goHome = useCallback(() => {
    filters.clearAllFilters();
    navigate({ pathname: "/", search: "" });
  }, [filters, navigate]);

  const lockNow = useCallback(() => {
    if (neighbours.appLock.status() === "unlocked") neighbours.appLock.lockNow();
  }, []);

  const queryClient = useQueryClient();
  const createMemo = useCreateMemo();
  const createMemoRef = useRef(createMemo);
  createMemoRef.current = createMemo;
  const newMemoWithoutWorkspace = useCallback(
    async (voice: boolean) => {
      try {
        const created = await composeMemo(
          { voice, applyDefault: !voice },
          {
            userName: auth.currentUser?.name,
            visibility: visibilityOf((auth.userGeneralSetting as { memoVisibility?: string } | undefined)?.memoVisibility),
            queryClient,
            createMemo: (memo) => createMemoRef.current.mutateAsync(memo),
          },
        );
        filters.clearAllFilters();
        navigate(`/m/${created.name.slice("memos/".length)}`, {
          state: { startEditing: true, startVoice: voice, caret: created.caret, template: created.template },
        });
      } catch (e) {
        console.error("[compose] new memo failed:", e);
      }
    },
    [auth.currentUser?.name, auth.userGeneralSetting, queryClient, filters, navigate],
  );

  // Window events by which the page asks the frame for something.
  useEffect(() => {
    const on = (name: string, fn: (e: CustomEvent) => void) => {
      const h = (e: Event) => fn(e as CustomEvent);
      window.addEventListener(name, h);
      return () => window.removeEventListener(name, h);
    };
    const settings = (section: string, scroll?: string) => () => actions.openSettings(section, scroll);
    const offs = [
      on("toggle-sidebar", () => dispatch({ type: "user-toggle" })),
      on("toggle-desktop-sidebar", () => dispatch({ type: "user-toggle" })),
      on("set-sidebar-collapsed", (e) => dispatch({ type: "user-set", collapsed: !!e.detail })),
      on("workspace-collapse-sidebar", () => dispatch({ type: "workspace-collapse" })),
      on("workspace-restore-sidebar", () => dispatch({ type: "workspace-restore" })),
      on("desktop-new-memo", (e) => {
        if (!hasWorkspaceHost()) void newMemoWithoutWorkspace(!!(e.detail as { voice?: boolean } | null)?.voice);
      }),
      on("desktop-lock-screen", lockNow),
      on("open-quick-memo", (e) => actions.openQuickMemo(typeof e.detail === "string" ? e.detail : "")),
      on("open-voice-overlay", () => {
        if (hasWorkspaceHost()) window.dispatchEvent(new CustomEvent("desktop-new-memo", { detail: { voice: true } }));
        else actions.openQuickMemo("", true);
      }),
      on("open-inbox-panel", actions.openInbox),
      on("close-inbox-panel", () => setPanels((p) => ({ ...p, inbox: false }))),
      ...PANEL_OPEN_EVENTS.map((e) => on(e.event, settings(e.section, e.anchor))),
      on(PANEL_CLOSE_EVENT, () => setPanels((p) => ({ ...p, settings: { ...p.settings, open: false, scroll: undefined } }))),
    ];
    return () => offs.forEach((off) => off());
  }, [actions, focusSearch, lockNow, newMemoWithoutWorkspace]);

  // "focus-search" itself is heard by the top-bar search; the frame only takes it over when the search
  // is not mounted yet.
  useEffect(() => {
    const h = () => {
      if (!document.querySelector("[data-topbar-search]")) focusSearch();
    };
    window.addEventListener("focus-search", h);
    return () => window.removeEventListener("focus-search", h);
  }, [focusSearch]);

  // Shell events.
  useEffect(() => {
    if (!inShell()) return;
    const offs = [
      listen("open-quick-memo", () => actions.openQuickMemo("")),
      listen("open-voice-overlay", () => window.dispatchEvent(new CustomEvent("open-voice-overlay"))),
      listen("open-memo", (payload) => {
        if (typeof payload === "string" && payload) navigate(`/memos/${payload}`);
      }),
      listen("open-todo", () => navigate(ROUTES.TODO)),
      listen("app-lock-shortcut", lockNow),
    ];
    return () => offs.forEach((off) => off());
  }, [actions, navigate, lockNow]);

  // Route change without a filter in the address drops every memo filter.
  const lastPath = useRef<string | null>(null);
  useEffect(() => {
    if (lastPath.current !== location.pathname && !searchParams.has("filter") && filters.hasActiveFilters) {
      filters.clearAllFilters();
    }
    lastPath.current = location.pathname;
  }, [location.pathname, searchParams, filters]);

  // Layout values on the document element.
  useLayoutEffect(() => {
    const root = document.documentElement.style;
    root.setProperty("--desktop-sidebar-expanded-width", `${width}px`);
    root.setProperty("--desktop-sidebar-width", `${occupied}px`);
    root.setProperty("--desktop-sidebar-visible-width", `${occupied}px`);
    root.setProperty("--desktop-sidebar-scrim", "0");
    root.setProperty("--main-content-offset-left", `${occupied + GUTTER}px`);
    root.setProperty("--main-content-offset-right", `${GUTTER}px`);
  }, [width, occupied]);
  useEffect(
    () => () => {
      const root = document.documentElement.style;
      for (const name of [
        "--desktop-sidebar-expanded-width",
        "--desktop-sidebar-width",
        "--desktop-sidebar-visible-width",
        "--desktop-sidebar-scrim",
        "--main-content-offset-left",
        "--main-content-offset-right",
      ])
        root.removeProperty(name);
    },
    [],
  );

  const firstCollapse = useRef(true);
  useEffect(() => {
    if (firstCollapse.current) {
      firstCollapse.current = false;
      return;
    }
    const root = document.documentElement;
    root.setAttribute("data-sidebar-animating", "");
    const timer = setTimeout(() => root.removeAttribute("data-sidebar-animating"), SIDEBAR_ANIMATION_MS);
    return () => clearTimeout(timer);
  }, [collapse.collapsed]);

  useEffect(() => {
    const root = document.documentElement;
    if (resizing) root.setAttribute("data-sidebar-resizing", "");
    else root.removeAttribute("data-sidebar-resizing");
  }, [resizing]);

  // Menu-state report for the native menu builder.
  const appearanceSetting = auth.userGeneralSetting?.appearanceMode;
  useEffect(() => {
    const appearance =
      appearanceSetting === "light" || appearanceSetting === "dark" ? appearanceSetting : resolveStoredPreference().appearance;
    reportLayoutMenuState({
      sidebarCollapsed: collapse.collapsed,
      canToggleSidebar: true,
      canLockScreen: lock === "unlocked",
      canManualSync: navigator.onLine && neighbours.sync.canSyncNow(),
      appearance,
    });
  });

  // The shell learns the page is ready 350 ms after mount, past two frames.
  useEffect(() => {
    if (!inShell()) return;
    let frame = 0;
    const timer = setTimeout(() => {
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(() => {
          invoke("app_ready").catch(() => {});
        });
      });
    }, APP_READY_DELAY_MS);
    return () => {
      clearTimeout(timer);
      cancelAnimationFrame(frame);
    };
  }, []);

  useEffect(() => {
    performance.mark("qv-layout-mounted");
    requestAnimationFrame(() => performance.mark("qv-layout-painted"));
  }, []);

  useWhatsNew(() => actions.openSettings("about"));
  useKeyboardNavAttribute();
  useLockNetwork(lock);
  useShellLockReport(lock);
  useWalkIndexWarmup();

  const kind = explorerKindFor(location.pathname);
  // a profile page shows its user's statistics once the lookup found the user; a failed one shows none
  const profileUser = useUser(kind === "profile" ? `users/${location.pathname.split("/")[2]}` : undefined, { enabled: kind === "profile" });
  const statsUserName = kind === "explore" ? undefined : kind === "profile" ? profileUser.data?.name : auth.currentUser?.name;
  const explorer = useMemo(() => ({ kind, statsUserName }), [kind, statsUserName]);
  const totalMemos = totalMemoCount(useUserStats(statsUserName).data);

  const LockScreen = neighbours.slots.LockScreen;
  const SelectionDock = neighbours.slots.SelectionDock;
  const WorkspaceHost = neighbours.slots.WorkspaceHost;
  const MenuActionListener = neighbours.slots.MenuActionListener;
  const MenuDialogs = neighbours.slots.MenuDialogs;
  const dragStrip = !NO_DRAG_STRIP.has(location.pathname) && !location.pathname.startsWith("/u/");
  const content = (
    <div id="app-page-content" className="min-h-full">
      <Outlet />
    </div>
  );

  return (
    <ShortcutSettingsProvider userName={auth.currentUser?.name} client={sessionBackend().userSettingClient}>
      <FrameActionsContext.Provider value={actions}>
        <ExplorerContext.Provider value={explorer}>
          <TodoSidebarSlotProvider>
            <GlobalShortcuts actions={actions} focusSearch={focusSearch} goHome={goHome} lockStatus={lock} />
            <HotkeyAndMenu MenuActionListener={MenuActionListener} />
            {MenuDialogs && <MenuDialogs />}
            <a href="#main-content" className="sr-only focus:not-sr-only focus:fixed focus:top-2 focus:left-2 focus:z-50 focus:rounded focus:bg-popover focus:px-3 focus:py-2">
              Skip to main content
            </a>
            <Sidebar
              width={width}
              collapsed={collapse.collapsed}
              onWidthChange={setWidth}
              onResizing={setResizing}
              onToggle={actions.toggleSidebar}
              totalMemoCount={totalMemos}
              unread={unread}
            />
            {dragStrip && isDesktopShell && (
              <div
                aria-hidden
                data-window-drag-region
                className="fixed top-0 z-10"
                style={{ left: occupied, right: "var(--workspace-object-width, 0px)", height: "var(--desktop-topbar-height)" }}
              />
            )}
            <main
              id="main-content"
              data-testid="main-content"
              className="qv-main-content min-h-screen bg-background"
              style={{
                paddingLeft: `calc(${occupied}px + var(--workspace-gutter, 24px))`,
                paddingRight: "calc(var(--workspace-gutter, 24px) + var(--workspace-object-width, 0px))",
              }}
            >
              {WorkspaceHost ? <WorkspaceHost>{content}</WorkspaceHost> : content}
            </main>
            <SettingsPanel
              key={panels.settings.key}
              open={panels.settings.open}
              section={panels.settings.section}
              scrollTarget={panels.settings.scroll}
              onClose={() => setPanels((p) => ({ ...p, settings: { ...p.settings, open: false, scroll: undefined } }))}
            />
            <MessageCenterPanel
              open={panels.inbox}
              unread={unread}
              onClose={() => setPanels((p) => ({ ...p, inbox: false }))}
              onMarkAllRead={() => neighbours.inbox.markAllRead()}
            />
            <QuickMemoDialog
              open={panels.quickMemo.open}
              seed={panels.quickMemo.seed}
              voice={panels.quickMemo.voice}
              onClose={() => setPanels((p) => ({ ...p, quickMemo: { open: false, seed: "", voice: false } }))}
            />
            {SelectionDock && <SelectionDock />}
            {LockScreen && <LockScreen />}
          </TodoSidebarSlotProvider>
        </ExplorerContext.Provider>
      </FrameActionsContext.Provider>
    </ShortcutSettingsProvider>
  );
}

function HotkeyAndMenu({ MenuActionListener }: { MenuActionListener?: ComponentType }) {
  useHotkeySync();
  return (
    <>
      <DesktopMenuHost />
      {MenuActionListener && <MenuActionListener />}
    </>
  );
}
