import { useEffect, useRef, useState, useSyncExternalStore, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { VoiceLiveStrip } from "../../voice/capture/VoicePane";
import { createPortal, flushSync } from "react-dom";
import { useLocation, useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { clearUnretainedLocalStorage, currentRoutePath, useAuth, useUser } from "../../api/session";
import { isDesktopShell, hasUpdateChannel, platform } from "../../platform/platform";
import { inShell } from "../../platform/bridge";
import { showNativeContextMenu, useNativeContextMenu } from "../../composer/menu";
import { comboLabel, useKeyboardShortcuts } from "../../shortcuts";
import { neighbours } from "../neighbours";
import { ROUTES } from "../routes/constants";
import { toast } from "../toast";
import { useExplorerContext, useTodoSidebarSlot } from "./contexts";
import { AttachmentIcon, ChevronLeftIcon, ChevronRightIcon, GearIcon, InsightIcon, NotesIcon, PenIcon, ReviewIcon, TodoIcon, WalkIcon } from "./icons";
import { SIDEBAR_DEFAULT_WIDTH, SIDEBAR_KEY_STEP, clampSidebarWidth } from "./sidebarState";

export interface SidebarEntry {
  id: string;
  path: string;
  titleKey: string;
  icon: (p: { className?: string }) => ReactNode;
  count?: boolean;
}

export const SIDEBAR_ENTRIES: readonly SidebarEntry[] = [
  { id: "header-memos", path: ROUTES.ROOT, titleKey: "common.memos", icon: NotesIcon, count: true },
  { id: "header-random-review", path: ROUTES.RANDOM_REVIEW, titleKey: "random-review.title", icon: ReviewIcon },
  { id: "header-random-walk", path: ROUTES.RANDOM_WALK, titleKey: "random-walk.title", icon: WalkIcon },
  { id: "header-weekly-report", path: ROUTES.INSIGHT, titleKey: "insight.title", icon: InsightIcon },
  { id: "header-todo", path: ROUTES.TODO, titleKey: "todo.title", icon: TodoIcon },
  { id: "header-attachments", path: ROUTES.ATTACHMENTS, titleKey: "common.attachments", icon: AttachmentIcon },
];

export function isEntryActive(entryPath: string, pathname: string): boolean {
  if (entryPath === "/") return pathname === "/";
  return pathname.startsWith(entryPath);
}

export const WEB_APP_HOST: string = (import.meta.env?.VITE_QV_WEB_APP_HOST as string | undefined) ?? "";

function useLockStatus() {
  return useSyncExternalStore(neighbours.appLock.subscribe, neighbours.appLock.status, neighbours.appLock.status);
}

function useUpdateStatus() {
  return useSyncExternalStore(neighbours.appUpdate.subscribe, neighbours.appUpdate.status, neighbours.appUpdate.status);
}

function MenuItem({ children, onClick, testId }: { children: ReactNode; onClick: () => void; testId?: string }) {
  return (
    <button type="button" role="menuitem" data-testid={testId} onClick={onClick} className="flex w-full items-center gap-2 rounded-md px-3 py-1.5 text-left text-sm hover:bg-sidebar-accent">
      {children}
    </button>
  );
}

function UserMenu({ onClose, unread, anchor }: { onClose: () => void; unread: number; anchor: DOMRect }) {
  const { t } = useTranslation();
  const auth = useAuth();
  const navigate = useNavigate();
  const lock = useLockStatus();
  const update = useUpdateStatus();
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      const target = e.target as Element;
      // The user row toggles the menu itself.
      if (target.closest?.("[data-testid=sidebar-user-row]")) return;
      if (ref.current && !ref.current.contains(target)) onClose();
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [onClose]);
  const run = (fn: () => void) => () => {
    onClose();
    fn();
  };
  const send = (name: string) => run(() => window.dispatchEvent(new CustomEvent(name)));
  const sep = <div className="my-1 h-px bg-sidebar-border" />;
  return createPortal(
    <div
      ref={ref}
      role="menu"
      data-testid="user-menu"
      className="fixed z-50 w-56 rounded-lg border border-border bg-popover p-1 text-popover-foreground shadow-lg"
      style={{ left: anchor.left, top: anchor.bottom + 4 }}
    >
      <MenuItem testId="user-menu-settings" onClick={send("open-setting-panel")}>{t("common.settings")}</MenuItem>
      <MenuItem testId="user-menu-inbox" onClick={send("open-inbox-panel")}>
        <span className="flex-1">{t("common.message-center")}</span>
        {unread > 0 && <span className="rounded-full bg-primary px-1.5 text-xs text-primary-foreground">{unread > 99 ? "99+" : unread}</span>}
      </MenuItem>
      <MenuItem onClick={run(() => navigate(ROUTES.ARCHIVED))}>{t("common.recycle-bin")}</MenuItem>
      {sep}
      {lock === "unlocked" && <MenuItem onClick={run(() => neighbours.appLock.lockNow())}>{t("common.lock-screen")}</MenuItem>}
      {lock === "unconfigured" && <MenuItem onClick={send("open-setting-panel-app-lock")}>{t("common.setup-app-lock")}</MenuItem>}
      {hasUpdateChannel && (
        <MenuItem
          onClick={run(() => {
            void neighbours.appUpdate.openOrCheck().then((found) => {
              if (!found) toast(t("app-update.toast.up-to-date"));
            });
          })}
        >
          <span className="flex-1">{t("common.check-update")}</span>
          {(update === "available" || update === "ready") && <span className="size-2 rounded-full bg-primary" />}
        </MenuItem>
      )}
      <MenuItem onClick={send("open-setting-panel-keyboard-shortcuts")}>{t("common.keyboard-shortcuts")}</MenuItem>
      {sep}
      <MenuItem onClick={send("open-feedback-dialog")}>{t("common.feedback")}</MenuItem>
      <MenuItem onClick={send("open-setting-panel-about")}>{t("common.contact-us")}</MenuItem>
      {sep}
      <MenuItem
        testId="user-menu-sign-out"
        onClick={run(() => {
          void auth.logout().then(() => {
            clearUnretainedLocalStorage();
            navigate(ROUTES.AUTH, { replace: true });
          });
        })}
      >
        {t("common.sign-out")}
      </MenuItem>
    </div>,
    document.body,
  );
}

function UserRow({ unread }: { unread: number }) {
  const signedIn = useAuth().currentUser;
  // the user service's copy (seeded by the sign-in) follows name and avatar changes made elsewhere
  const currentUser = useUser(signedIn?.name).data ?? signedIn;
  const [anchor, setAnchor] = useState<DOMRect | null>(null);
  const name = currentUser?.displayName || currentUser?.username || "";
  const letter = (currentUser?.displayName || currentUser?.username || "?").charAt(0).toUpperCase();
  return (
    <div className="relative px-2 pt-2">
      <button
        type="button"
        data-testid="sidebar-user-row"
        aria-haspopup="menu"
        aria-expanded={!!anchor}
        onClick={(e) => {
          const rect = e.currentTarget.getBoundingClientRect();
          setAnchor((a) => (a ? null : rect));
        }}
        className="flex w-full items-center gap-2.5 rounded-lg px-2 py-2 text-left hover:bg-sidebar-accent"
      >
        {currentUser?.avatarUrl ? (
          <img src={currentUser.avatarUrl} alt="" className="size-[34px] shrink-0 rounded-full object-cover" />
        ) : (
          <span className="flex size-[34px] shrink-0 items-center justify-center rounded-full bg-primary text-sm font-semibold text-primary-foreground">{letter}</span>
        )}
        <span className="min-w-0 flex-1 truncate text-sm font-medium" data-testid="sidebar-user-name">{name}</span>
        <GearIcon className="shrink-0 text-muted-foreground" />
      </button>
      {anchor && <UserMenu unread={unread} anchor={anchor} onClose={() => setAnchor(null)} />}
    </div>
  );
}

const navLinkUrl = (path: string) => `${WEB_APP_HOST || window.location.origin}${path}`;

function NavLinkMenu({ x, y, path, onClose }: { x: number; y: number; path: string; onClose: () => void }) {
  const { t } = useTranslation();
  useEffect(() => {
    const close = () => onClose();
    window.addEventListener("pointerdown", close);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("pointerdown", close);
      window.removeEventListener("blur", close);
    };
  }, [onClose]);
  const url = navLinkUrl(path);
  return (
    <div role="menu" className="fixed z-50 w-48 rounded-lg border border-border bg-popover p-1 shadow-lg" style={{ left: x, top: y }} onPointerDown={(e) => e.stopPropagation()}>
      <MenuItem
        onClick={() => {
          void navigator.clipboard?.writeText(url).catch(() => {});
          onClose();
        }}
      >
        {t("navigation.copy-link")}
      </MenuItem>
      {!isDesktopShell && (
        <MenuItem
          onClick={() => {
            window.open(url, "_blank", "noopener,noreferrer");
            onClose();
          }}
        >
          {t("navigation.open-in-new-window")}
        </MenuItem>
      )}
    </div>
  );
}

function DeskEntry() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const [params] = useSearchParams();
  const desk = useSyncExternalStore(neighbours.workspace.subscribeDesk, neighbours.workspace.deskSummary, neighbours.workspace.deskSummary);
  if (!desk || params.get("desk") === "1") return null;
  const open = () => {
    const next = location.pathname === "/" ? new URLSearchParams(params) : new URLSearchParams();
    next.delete("hl");
    next.set("memo", desk.draftUid);
    next.set("desk", "1");
    navigate({ pathname: "/", search: `?${next.toString()}` });
  };
  return (
    <button type="button" onClick={open} data-testid="sidebar-desk-entry" className="flex w-full items-center gap-2.5 rounded-lg px-3 py-1.5 text-left text-sm text-sidebar-foreground hover:bg-sidebar-accent">
      <PenIcon className="shrink-0 text-primary" />
      <span className="truncate">{`${t("compose.in-progress")} · ${desk.sourceTitle || t("compose.untitled")}`}</span>
    </button>
  );
}

export function Sidebar(props: {
  width: number;
  collapsed: boolean;
  onWidthChange: (w: number) => void;
  onResizing: (active: boolean) => void;
  onToggle: () => void;
  totalMemoCount: number | undefined;
  unread: number;
}) {
  const { t } = useTranslation();
  const location = useLocation();
  const navigate = useNavigate();
  const explorer = useExplorerContext();
  const todoSlot = useTodoSidebarSlot();
  const { effective } = useKeyboardShortcuts();
  const [menu, setMenu] = useState<{ x: number; y: number; path: string } | null>(null);
  const nativeMenu = useNativeContextMenu(platform, inShell(), true);
  const TagTree = neighbours.slots.TagTree;
  const UpdateCard = neighbours.slots.UpdateCard;
  const drag = useRef<{ frame: number; x: number } | null>(null);

  const onEntryClick = (e: ReactMouseEvent, entry: SidebarEntry) => {
    if (location.pathname === entry.path) return;
    if (e.metaKey || e.ctrlKey || e.shiftKey || e.button !== 0) return;
    e.preventDefault();
    if (entry.path === ROUTES.RANDOM_REVIEW) neighbours.review.prefetchReviewCard();
    const replace = currentRoutePath() !== location.pathname;
    flushSync(() => navigate(entry.path, { replace }));
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { frame: 0, x: e.clientX };
    props.onResizing(true);
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    d.x = e.clientX;
    if (d.frame) return;
    d.frame = requestAnimationFrame(() => {
      if (!drag.current) return;
      drag.current.frame = 0;
      props.onWidthChange(clampSidebarWidth(drag.current.x));
    });
  };
  const endDrag = () => {
    const d = drag.current;
    if (!d) return;
    if (d.frame) cancelAnimationFrame(d.frame);
    drag.current = null;
    props.onWidthChange(clampSidebarWidth(d.x));
    props.onResizing(false);
  };

  const toggleKeys = effective["global.sidebar-toggle"] ? comboLabel(effective["global.sidebar-toggle"]).join("+") : "";
  const toggleLabel = `${t(props.collapsed ? "common.expand" : "common.collapse")}${toggleKeys ? ` ${toggleKeys}` : ""}`;

  return (
    <>
      <aside
        data-testid="sidebar"
        aria-hidden={props.collapsed}
        className="qv-sidebar fixed top-0 bottom-0 left-0 z-30 flex flex-col overflow-hidden border-r border-sidebar-border bg-sidebar text-sidebar-foreground"
        style={{ width: props.collapsed ? 0 : props.width, visibility: props.collapsed ? "hidden" : "visible" }}
      >
        <div className="flex min-h-0 flex-1 flex-col" style={{ width: props.width }}>
          <UserRow unread={props.unread} />
          <VoiceLiveStrip testId="voice-live-card" card />
          <nav className="mt-2 flex flex-col gap-0.5 px-2" aria-label="sidebar">
            {SIDEBAR_ENTRIES.map((entry) => {
              const active = isEntryActive(entry.path, location.pathname);
              const Icon = entry.icon;
              return (
                <a
                  key={entry.id}
                  href={entry.path}
                  data-testid={`sidebar-${entry.id}`}
                  data-active={active ? "" : undefined}
                  aria-current={active ? "page" : undefined}
                  onClick={(e) => onEntryClick(e, entry)}
                  onMouseEnter={() => {
                    if (entry.path === ROUTES.RANDOM_REVIEW && !active) neighbours.review.prefetchReviewCard();
                  }}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    if (!nativeMenu) {
                      setMenu({ x: e.clientX, y: e.clientY, path: entry.path });
                      return;
                    }
                    const url = navLinkUrl(entry.path);
                    const copy = () => void navigator.clipboard?.writeText(url).catch(() => {});
                    showNativeContextMenu({ id: "nav-link", entries: [{ kind: "item", text: t("navigation.copy-link"), glyph: "link", onSelect: copy }], x: e.clientX, y: e.clientY }).catch(
                      () => setMenu({ x: e.clientX, y: e.clientY, path: entry.path }),
                    );
                  }}
                  className={`flex items-center gap-2.5 rounded-lg px-3 py-1.5 text-sm ${
                    active ? "bg-sidebar-accent font-medium text-sidebar-accent-foreground" : "hover:bg-sidebar-accent/70"
                  }`}
                >
                  <Icon className={active ? "text-primary" : "text-muted-foreground"} />
                  <span className="flex-1 truncate">{t(entry.titleKey)}</span>
                  {entry.count && props.totalMemoCount !== undefined && (
                    <span className="text-xs text-muted-foreground tabular-nums" data-testid="sidebar-memo-total">{props.totalMemoCount}</span>
                  )}
                </a>
              );
            })}
            <DeskEntry />
          </nav>
          <div className="mt-3 min-h-0 flex-1 overflow-y-auto px-2">
            {todoSlot.claimed ? (
              <div ref={todoSlot.setTarget} data-testid="todo-sidebar-slot" />
            ) : (
              TagTree && <TagTree readOnly={explorer.kind === "explore"} />
            )}
          </div>
          {UpdateCard && (
            <div className="px-2 pb-3">
              <UpdateCard />
            </div>
          )}
        </div>
      </aside>
      {!props.collapsed && isDesktopShell && (
        <div
          role="separator"
          aria-orientation="vertical"
          aria-label={t("common.resize-sidebar")}
          aria-valuemin={160}
          aria-valuemax={420}
          aria-valuenow={props.width}
          tabIndex={0}
          data-testid="sidebar-resize-handle"
          className="qv-sidebar-handle fixed top-0 bottom-0 z-40 w-2 -translate-x-1/2 cursor-col-resize hover:bg-primary/20 focus-visible:bg-primary/30"
          style={{ left: props.width }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onDoubleClick={() => props.onWidthChange(SIDEBAR_DEFAULT_WIDTH)}
          onKeyDown={(e) => {
            if (e.key === "ArrowLeft") props.onWidthChange(clampSidebarWidth(props.width - SIDEBAR_KEY_STEP));
            else if (e.key === "ArrowRight") props.onWidthChange(clampSidebarWidth(props.width + SIDEBAR_KEY_STEP));
          }}
        />
      )}
      <button
        type="button"
        data-testid="sidebar-toggle-handle"
        title={toggleLabel}
        aria-label={toggleLabel}
        onClick={props.onToggle}
        className="qv-sidebar-handle fixed top-1/3 z-40 flex h-10 w-4 items-center justify-center rounded-r-md text-muted-foreground opacity-0 transition-opacity hover:opacity-100 focus-visible:opacity-100"
        style={{ left: props.collapsed ? 0 : props.width }}
      >
        {props.collapsed ? <ChevronRightIcon width={14} /> : <ChevronLeftIcon width={14} />}
      </button>
      {menu && <NavLinkMenu {...menu} onClose={() => setMenu(null)} />}
    </>
  );
}
