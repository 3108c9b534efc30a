// The desktop workspace on the home route: the list pane beside (or under) the object pane, the memo shown
// kept in the address, the list's width dragged, the sidebar asked to make room, blank memos created and
// cleaned up again.
import { lazy, Suspense, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate, useSearchParams } from "react-router";
import { useQueryClient } from "@tanstack/react-query";
import type { Visibility } from "@quorvale/proto";
import { disposableCards } from "../../composer/drafts/disposable";
import { draftStore } from "../../composer/drafts/store";
import { PaneContext, type ComposeRequest, type PaneContextValue } from "../../memo/paneContext";
import { useCreateMemo, useDeleteMemo } from "../../memo/queries";
import type { CardUser } from "../../memo/MemoView";
import { getMemoSource } from "../../store";
import { FrameActionsContext } from "../layout/contexts";
import { toast } from "../toast";
import { holdVoiceEntry, useVoiceCaptureActions } from "../../voice/capture/captureContext";
import { VoiceLiveStrip, VoicePane } from "../../voice/capture/VoicePane";
import { sweepDisposable } from "./disposable";
import { composeMemo } from "./composeMemo";
import {
  LIST_DEFAULT,
  LIST_STEP,
  LIST_WIDTH_KEY,
  RAIL_CHOSEN_KEY,
  RAIL_OPEN_KEY,
  RAIL_TAB_KEY,
  clampListWidth,
  closePane as closePaneQuery,
  closeVoicePane as closeVoicePaneQuery,
  openDesk as openDeskQuery,
  openVoicePane as openVoicePaneQuery,
  openInPane as openInPaneQuery,
  paneMemoName,
  pressEditsMemo,
  readListWidth,
  readRail,
  switchRail,
  workspaceLayout,
  type CardClick,
  type PaneQuery,
  type RailState,
  type RailTab,
} from "./rules";

// The writing desk's materials take the list's place while a paper is at the desk.
const MaterialsPanel = lazy(() => import("../../composer/desk/MaterialsPanel").then((m) => ({ default: m.MaterialsPanel })));
const ObjectPane = lazy(() => import("./ObjectPane").then((m) => ({ default: m.ObjectPane })));

export const LAST_MEMO_KEY = "memos-pane-last-memo";

function storageGet(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function storageSet(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // a storage that refuses only loses the preference
  }
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setWidth(window.innerWidth);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return width;
}

const DOC_ATTRS = ["data-desktop-pane-host", "data-workspace-split", "data-workspace-takeover"];
const DOC_PROPS = ["--workspace-gutter", "--workspace-object-width", "--workspace-object-left"];

export interface WorkspaceProps {
  children: ReactNode;
  user?: CardUser;
  /** The instance's content length limit. */
  limit?: number;
  /** The visibility new memos get. */
  defaultVisibility?: Visibility;
}

export function Workspace({ children, user, limit, defaultVisibility }: WorkspaceProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const [params] = useSearchParams();
  const frame = useContext(FrameActionsContext);
  const sidebarWidth = frame?.sidebarOccupiedWidth ?? 0;
  const windowWidth = useWindowWidth();
  const [listWidth, setListWidthState] = useState(() => readListWidth(storageGet(LIST_WIDTH_KEY)));
  const [rail, setRail] = useState<RailState>(() => readRail(storageGet));
  // An edit request: the memo, a growing tick, where the caret starts (a new memo from a template) and
  // whether the editing starts with a spoken command.
  const [edit, setEdit] = useState<{ name: string; tick: number; caret?: number; voice?: boolean }>({ name: "", tick: 0 });
  const queryClient = useQueryClient();
  const createMemo = useCreateMemo();
  const deleteMemo = useDeleteMemo();

  const memoName = paneMemoName(params);
  const hl = params.get("hl") ?? undefined;
  const desk = params.get("desk") === "1";
  const voice = !memoName && params.get("voice") === "1";
  const layout = workspaceLayout({ windowWidth, sidebarWidth, listWidth, memoOpen: !!memoName, voice, desk });

  const setListWidth = useCallback((w: number) => {
    const next = clampListWidth(w);
    setListWidthState(next);
    storageSet(LIST_WIDTH_KEY, String(next));
  }, []);

  // Every operation reads the address as it is when it runs (a stale copy would undo a filter change).
  const paramsRef = useRef(params);
  paramsRef.current = params;
  const pathRef = useRef(location.pathname);
  pathRef.current = location.pathname;
  const go = useCallback(
    (q: PaneQuery) => navigate({ pathname: pathRef.current, search: q.search.toString() ? `?${q.search}` : "" }, { replace: q.replace }),
    [navigate],
  );
  const dismissed = useRef(false);
  const lastClick = useRef<CardClick | null>(null);

  const openInPane = useCallback(
    (name: string, h?: string, opts?: { clearFilters?: boolean }) => {
      dismissed.current = false;
      go(openInPaneQuery(paramsRef.current, name, h, opts));
    },
    [go],
  );
  const composeRef = useRef<(request?: ComposeRequest) => Promise<string | undefined>>(async () => undefined);
  const raiseEdit = useCallback(
    (name: string, opts?: { caret?: number; voice?: boolean }) => setEdit((e) => ({ name, tick: e.tick + 1, caret: opts?.caret, voice: !!opts?.voice })),
    [],
  );
  const pane = useMemo<PaneContextValue>(
    () => ({
      scope: "list",
      paneMemoName: memoName,
      split: layout.split,
      desk,
      openInPane,
      openInPaneEditing: (name, opts) => {
        openInPane(name, undefined, { clearFilters: false });
        raiseEdit(name, { caret: opts?.caret, voice: opts?.voice });
      },
      compose: (request) => composeRef.current(request),
      openDesk: (name) => {
        dismissed.current = false;
        go(openDeskQuery(paramsRef.current, name));
      },
      openFromCard: (name, x, y) => {
        lastClick.current = { name, x, y, time: performance.now() };
        openInPane(name);
      },
    }),
    [memoName, layout.split, desk, openInPane, raiseEdit, go],
  );
  const closePane = useCallback(
    (replace = false) => {
      dismissed.current = true;
      storageSet(LAST_MEMO_KEY, null);
      go(closePaneQuery(paramsRef.current, { replace }));
    },
    [go],
  );

  // The main window's voice note shows in this pane; the provider opens it, and the saved memo, through these.
  const voiceCapture = useVoiceCaptureActions();
  const registerVoicePane = voiceCapture?.registerPane;
  useEffect(() => {
    if (!registerVoicePane) return;
    registerVoicePane({
      openVoicePane: () => {
        dismissed.current = false;
        go(openVoicePaneQuery(paramsRef.current));
      },
      closeVoicePane: () => {
        const q = closeVoicePaneQuery(paramsRef.current);
        if (q) go(q);
      },
      openInPane: (name, h, opts) => openInPane(name, h, opts),
    });
    return () => registerVoicePane(null);
  }, [registerVoicePane, go, openInPane]);
  const startVoiceRef = useRef<() => boolean>(() => false);
  startVoiceRef.current = () => (voiceCapture ? voiceCapture.startFromEntry() : holdVoiceEntry());

  // The second press of a double click, wherever the first one opened the memo, edits it.
  const deskRef = useRef(desk);
  deskRef.current = desk;
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      const click = lastClick.current;
      if (click && pressEditsMemo(click, { x: e.clientX, y: e.clientY, time: performance.now() }, deskRef.current)) {
        lastClick.current = null;
        raiseEdit(click.name);
      }
    };
    window.addEventListener("pointerdown", onPress, true);
    return () => window.removeEventListener("pointerdown", onPress, true);
  }, [raiseEdit]);

  // An edit request belongs to its memo: moving to another drops it.
  useEffect(() => {
    setEdit((e) => (e.name === memoName || e.name === "" ? e : { name: "", tick: e.tick }));
  }, [memoName]);

  // The paper at the desk is written, not read.
  useEffect(() => {
    if (desk && memoName) raiseEdit(memoName);
  }, [desk, memoName, raiseEdit]);

  // Navigation that asks for editing (a state object not seen before).
  const seenState = useRef<unknown>(null);
  useEffect(() => {
    const state = location.state as { startEditing?: boolean } | null;
    if (!memoName || !state?.startEditing || seenState.current === state) return;
    seenState.current = state;
    raiseEdit(memoName);
  }, [location.state, memoName, raiseEdit]);

  // Document values the frame and the pane read.
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.setAttribute("data-desktop-pane-host", "");
    root.toggleAttribute("data-workspace-split", layout.split);
    root.toggleAttribute("data-workspace-takeover", layout.main === "off");
    root.style.setProperty("--workspace-gutter", `${layout.gutter}px`);
    root.style.setProperty("--workspace-object-width", `${layout.objectWidth}px`);
    root.style.setProperty("--workspace-object-left", `${layout.objectLeft}px`);
  }, [layout.split, layout.main, layout.gutter, layout.objectWidth, layout.objectLeft]);
  useEffect(
    () => () => {
      const root = document.documentElement;
      DOC_ATTRS.forEach((a) => root.removeAttribute(a));
      DOC_PROPS.forEach((p) => root.style.removeProperty(p));
    },
    [],
  );

  // The sidebar makes room for an open memo; it comes back when the memo goes. Asked in the layout phase:
  // the frame re-subscribes its listeners in the passive phase of the same commit (an address change
  // renews them), and an event sent between its cleanup and its new subscription would go unheard.
  const collapsedBySelf = useRef(false);
  useLayoutEffect(() => {
    if (memoName && layout.wantsCollapse) {
      collapsedBySelf.current = true;
      window.dispatchEvent(new CustomEvent("workspace-collapse-sidebar"));
    } else if (!memoName && collapsedBySelf.current) {
      collapsedBySelf.current = false;
      window.dispatchEvent(new CustomEvent("workspace-restore-sidebar"));
    }
  }, [memoName, layout.wantsCollapse]);
  useEffect(
    () => () => {
      if (collapsedBySelf.current) window.dispatchEvent(new CustomEvent("workspace-restore-sidebar"));
    },
    [],
  );

  // The last memo shown comes back when the pane is empty and was not closed on purpose.
  useEffect(() => {
    if (memoName) {
      storageSet(LAST_MEMO_KEY, memoName.replace(/^memos\//, ""));
      return;
    }
    if (dismissed.current || voice) return;
    const last = storageGet(LAST_MEMO_KEY);
    if (!last) return;
    let live = true;
    getMemoSource(`memos/${last}`).then(
      () => {
        if (live && !dismissed.current && !paramsRef.current.has("memo")) go(openInPaneQuery(paramsRef.current, `memos/${last}`));
      },
      () => storageSet(LAST_MEMO_KEY, null),
    );
    return () => {
      live = false;
    };
  }, [memoName, voice, go]);

  // Blank memos left behind are deleted once another memo is open (each checked afresh first).
  useEffect(() => {
    const username = user?.name;
    if (!username) return;
    const draftKey = (name: string) => draftStore.key(username, `inline-memo-editor-${name}`, name);
    void sweepDisposable(
      {
        list: disposableCards,
        hasDraft: (name) => draftStore.has(draftKey(name)) && draftStore.load(draftKey(name)).trim() !== "",
        read: getMemoSource,
        remove: (name) => deleteMemo.mutateAsync(name).then(() => undefined),
      },
      username,
      memoName,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [memoName, user?.name]);

  // A new memo from the button, the menus or the shortcut: created at once with its seed and template,
  // opened for editing at the caret. A blank request takes the user's default template.
  const composing = useRef(false);
  const compose = useCallback(async (request: ComposeRequest = {}): Promise<string | undefined> => {
    if (composing.current) return undefined;
    composing.current = true;
    try {
      const created = await composeMemo(request, { userName: user?.name, visibility: defaultVisibility, queryClient, createMemo: (memo) => createMemo.mutateAsync(memo) });
      openInPane(created.name, undefined, { clearFilters: true });
      raiseEdit(created.name, { caret: created.caret, voice: request.voice });
      window.dispatchEvent(new CustomEvent("scroll-to-memo", { detail: created.name }));
      return created.name;
    } catch (e) {
      console.error(`Failed to create empty memo from the compose button: ${String(e)}`);
      toast.error((e as Error)?.message || t("editor.link-create-failed"));
      return undefined;
    } finally {
      composing.current = false;
    }
  }, [createMemo, defaultVisibility, user?.name, openInPane, raiseEdit, t, queryClient]);
  // One subscription for the host's life, so no request falls between two.
  composeRef.current = compose;
  useEffect(() => {
    const on = (e: Event) => {
      const voice = !!(e as CustomEvent<{ voice?: boolean } | null>).detail?.voice;
      // A voice note records in the pane; without one the composer records instead.
      if (voice && startVoiceRef.current()) return;
      void composeRef.current({ voice, applyDefault: !voice });
    };
    window.addEventListener("desktop-new-memo", on);
    return () => window.removeEventListener("desktop-new-memo", on);
  }, []);

  const onSwitchRail = useCallback((tab: RailTab) => {
    setRail((r) => {
      const next = switchRail(r, tab);
      storageSet(RAIL_CHOSEN_KEY, "1");
      storageSet(RAIL_OPEN_KEY, next.open ? "1" : "0");
      storageSet(RAIL_TAB_KEY, next.tab);
      return next;
    });
  }, []);

  const editTick = edit.name === memoName ? edit.tick : 0;
  const editCaret = edit.name === memoName ? edit.caret : undefined;
  const editVoice = edit.name === memoName && !!edit.voice;
  const listInert = layout.main === "off";

  return (
    <PaneContext.Provider value={pane}>
      <div
        className="workspace-list"
        data-testid="workspace-list"
        inert={listInert || undefined}
        aria-hidden={listInert || undefined}
        style={listInert ? { visibility: "hidden" } : undefined}
      >
        {desk && memoName ? (
          <Suspense fallback={null}>
            <MaterialsPanel key={memoName} draftUid={memoName.slice(memoName.lastIndexOf("/") + 1)} />
          </Suspense>
        ) : (
          children
        )}
      </div>
      {layout.split && <ListResizer left={sidebarWidth + listWidth} sidebarWidth={sidebarWidth} width={listWidth} onWidth={setListWidth} />}
      {layout.present && (
        <Suspense fallback={null}>
          <ObjectPane
            memoName={memoName ?? ""}
            main={layout.main}
            rail={rail.open && memoName && !desk ? "push" : "off"}
            railTab={rail.tab}
            editTick={editTick}
            editCaret={editCaret}
            editVoice={editVoice}
            hl={hl}
            user={user}
            limit={limit}
            pane={pane}
            onEdit={() => memoName && raiseEdit(memoName)}
            onClose={() => closePane(false)}
            onGone={() => closePane(true)}
            voice={voice && voiceCapture ? <VoicePane onClose={() => closePane(false)} /> : undefined}
            strip={!voice && voiceCapture ? <VoiceLiveStrip /> : undefined}
            onSwitchRail={onSwitchRail}
            onEditEnd={() => setEdit((e) => ({ name: "", tick: e.tick }))}
          />
        </Suspense>
      )}
    </PaneContext.Provider>
  );
}

/** The separator at the list's right edge: drag, double click to reset, arrow keys in steps. */
function ListResizer({ left, sidebarWidth, width, onWidth }: { left: number; sidebarWidth: number; width: number; onWidth: (w: number) => void }) {
  const { t } = useTranslation();
  const frame = useRef(0);
  const lastX = useRef<number | null>(null);
  const apply = () => {
    frame.current = 0;
    if (lastX.current !== null) onWidth(lastX.current - sidebarWidth);
  };
  const end = (e: React.PointerEvent) => {
    if (lastX.current === null) return;
    cancelAnimationFrame(frame.current);
    apply();
    lastX.current = null;
    document.documentElement.removeAttribute("data-sidebar-resizing");
    (e.currentTarget as HTMLElement).releasePointerCapture?.(e.pointerId);
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={t("common.resize-list")}
      aria-valuenow={width}
      tabIndex={0}
      data-testid="list-resizer"
      className="fixed top-0 bottom-0 z-20 w-1.5 -translate-x-1/2 cursor-col-resize"
      style={{ left }}
      onPointerDown={(e) => {
        e.preventDefault();
        e.currentTarget.setPointerCapture(e.pointerId);
        lastX.current = e.clientX;
        document.documentElement.setAttribute("data-sidebar-resizing", "");
      }}
      onPointerMove={(e) => {
        if (lastX.current === null) return;
        lastX.current = e.clientX;
        if (!frame.current) frame.current = requestAnimationFrame(apply);
      }}
      onPointerUp={end}
      onPointerCancel={end}
      onDoubleClick={() => onWidth(LIST_DEFAULT)}
      onKeyDown={(e) => {
        if (e.key === "ArrowLeft") onWidth(width - LIST_STEP);
        else if (e.key === "ArrowRight") onWidth(width + LIST_STEP);
        else return;
        e.preventDefault();
      }}
    />
  );
}
