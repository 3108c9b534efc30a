// The right-hand pane of the workspace: one memo with a header (back to the list, the count indicator, the
// outline) and the outline rail. The memo itself is the detail content in pane form.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { useLocation } from "react-router";
import { State, type Memo } from "@quorvale/proto";
import { activeHeading, headingsOf, normaliseHeading, type Heading } from "../../format/outline";
import { countableBody, countText, evaluateLengthLimit, nextCountMode, type CountMode } from "../../format/counts";
import { MemoDetail, loadFailureOf } from "../../memo/detail/MemoDetail";
import { Menu, MenuItem } from "../../memo/ListControls";
import { PaneContext, type PaneContextValue } from "../../memo/paneContext";
import { useMemoDetail } from "../../memo/queries";
import type { CardUser } from "../../memo/MemoView";
import { COUNT_MODE_KEY, readCountMode } from "./countMode";
import { HistoryComparison, HistoryPanel } from "./history/HistoryView";
import { MarginNotes } from "./margin/MarginNotes";
import { requestShare } from "../../memo/share/host";
import type { MainMode, RailTab } from "./rules";

export interface ObjectPaneProps {
  memoName: string;
  main: MainMode;
  rail: "push" | "off";
  railTab: RailTab;
  editTick: number;
  /** Where the caret starts when the edit request opens the editor. */
  editCaret?: number;
  /** The edit request starts with a spoken command. */
  editVoice?: boolean;
  hl?: string;
  user?: CardUser;
  /** The instance's content length limit (none when not positive). */
  limit?: number;
  pane: PaneContextValue;
  onEdit(): void;
  onClose(): void;
  onRevealList?(): void;
  onGone(): void;
  onSwitchRail(tab: RailTab): void;
  /** Editing in the pane ended; the request that started it is spent. */
  onEditEnd(): void;
  /** The voice pane, shown instead of a memo. */
  voice?: ReactNode;
  /** A strip under the header (the live voice note while another memo shows). */
  strip?: ReactNode;
}

const RAIL_STRIP = 244;
const EDITABLE = "input,textarea,select,[contenteditable=''],[contenteditable=true],.cm-editor";

function readStoredMode(): CountMode {
  try {
    return readCountMode(localStorage.getItem(COUNT_MODE_KEY));
  } catch {
    return "chars";
  }
}

function CountIndicator({ content, limit }: { content: string; limit?: number }) {
  const { t, i18n } = useTranslation();
  const [mode, setMode] = useState(readStoredMode);
  const state = evaluateLengthLimit(content, limit);
  if (state.level !== "none") {
    const fmt = (n: number) => n.toLocaleString(i18n.language);
    const title = state.level === "over" ? t("editor.limit-over", { count: state.overBy, amount: fmt(state.overBy) }) : t("editor.limit-near", { count: state.remaining, amount: fmt(state.remaining) });
    return (
      <span className="object-pane-count text-xs tabular-nums" data-testid="pane-count" data-level={state.level} title={title}>
        {fmt(state.used)}/{fmt(state.limit)}
      </span>
    );
  }
  const count = countText(countableBody(content), mode);
  const key = mode === "chars" ? "editor.pane-chars" : mode === "words" ? "editor.doc-words" : "editor.doc-lines";
  return (
    <button
      type="button"
      className="object-pane-count text-xs tabular-nums opacity-70"
      data-testid="pane-count"
      data-mode={mode}
      data-level="none"
      onClick={() => {
        const next = nextCountMode(mode);
        setMode(next);
        try {
          localStorage.setItem(COUNT_MODE_KEY, next);
        } catch {
          // the mode lasts for this page
        }
      }}
    >
      {t(key, { count })}
    </button>
  );
}

/** The rendered headings (h1 to h4) of the pane, matched to the outline by text, else by position. */
function renderedHeading(root: HTMLElement, headings: readonly Heading[], index: number): HTMLElement | null {
  const rendered = Array.from(root.querySelectorAll<HTMLElement>("[data-memo-body] :is(h1,h2,h3,h4)"));
  const want = normaliseHeading(headings[index].text);
  const nth = rendered[index];
  if (nth && normaliseHeading(nth.textContent ?? "") === want) return nth;
  return rendered.find((h) => normaliseHeading(h.textContent ?? "") === want) ?? nth ?? null;
}

function OutlineRail({ content, scroller }: { content: string; scroller: HTMLElement | null }) {
  const { t } = useTranslation();
  const headings = useMemo(() => headingsOf(content), [content]);
  const [active, setActive] = useState(-1);
  useEffect(() => {
    if (!scroller) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const top = scroller.getBoundingClientRect().top + 25;
      const rendered = Array.from(scroller.querySelectorAll<HTMLElement>("[data-memo-body] :is(h1,h2,h3,h4)"));
      let last: HTMLElement | null = null;
      for (const h of rendered) if (h.getBoundingClientRect().top <= top) last = h;
      if (!last) return setActive(headings.length > 0 ? activeHeading(headings, Number.NaN) : -1);
      const text = normaliseHeading(last.textContent ?? "");
      const byText = headings.findIndex((h) => normaliseHeading(h.text) === text);
      setActive(byText >= 0 ? byText : Math.min(rendered.indexOf(last), headings.length - 1));
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    scroller.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      scroller.removeEventListener("scroll", onScroll);
      cancelAnimationFrame(frame);
    };
  }, [scroller, headings]);
  if (headings.length === 0) {
    return (
      <p className="text-xs opacity-60" data-testid="outline-empty">
        {t("memo.outline-empty")}
      </p>
    );
  }
  const current = Math.max(active, 0) + 1;
  const percent = Math.round((current / headings.length) * 100);
  return (
    <nav data-testid="outline" aria-label={t("common.outline")}>
      <div className="mb-2 flex items-center gap-2 text-xs opacity-70">
        <span>{t("memo.outline-position", { current, total: headings.length })}</span>
        <span>{percent}%</span>
      </div>
      <div className="mb-2 h-0.5 w-full bg-black/10">
        <div className="h-full bg-[var(--primary,#6366f1)]" style={{ width: `${percent}%` }} />
      </div>
      <ol className="flex flex-col gap-0.5 text-sm">
        {headings.map((h, i) => (
          <li key={`${h.line}`} style={{ paddingLeft: (h.level - 1) * 12 }}>
            <button
              type="button"
              className={`w-full truncate text-left ${i === active ? "font-medium text-[var(--primary,#6366f1)]" : "opacity-80"}`}
              data-outline-index={i}
              aria-current={i === active ? "location" : undefined}
              onClick={() => {
                if (scroller) renderedHeading(scroller, headings, i)?.scrollIntoView({ behavior: "smooth", block: "start" });
              }}
            >
              {h.text}
            </button>
          </li>
        ))}
      </ol>
    </nav>
  );
}

/** The pane's own state for one memo; it starts over whenever the memo changes. */
interface MemoPaneState {
  memoName: string;
  historyOpen: boolean;
  viewing: string | null;
  confirming: boolean;
  /** The anchor of a margin note being written. */
  draft: string | null;
}

const freshState = (memoName: string): MemoPaneState => ({ memoName, historyOpen: false, viewing: null, confirming: false, draft: null });

function usePaneState(memoName: string) {
  const [state, setState] = useState(() => freshState(memoName));
  const current = state.memoName === memoName ? state : freshState(memoName);
  const update = (patch: Partial<MemoPaneState>) => setState((s) => ({ ...(s.memoName === memoName ? s : freshState(memoName)), ...patch }));
  return [current, update] as const;
}

export function ObjectPane(props: ObjectPaneProps) {
  const { t } = useTranslation();
  const { hash } = useLocation();
  const query = useMemoDetail(props.memoName, { enabled: !!props.memoName });
  const memo = query.data as Memo | undefined;
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const [paneState, setPaneState] = usePaneState(props.memoName);
  const [notesRevealed, setNotesRevealed] = useState(false);
  const [marginHost, setMarginHost] = useState<HTMLDivElement | null>(null);
  const gone = useRef(props.onGone);
  gone.current = props.onGone;

  // A memo that is gone, not ours to see, or in the bin leaves the pane.
  const failure = query.error ? loadFailureOf(query.error) : null;
  const archived = memo?.state === State.ARCHIVED;
  useEffect(() => {
    if ((failure && failure !== "other") || archived) gone.current();
  }, [failure, archived]);

  // A new memo starts at the top.
  useEffect(() => {
    scroller?.scrollTo({ top: 0 });
  }, [props.memoName, scroller]);

  // The focus comes back to where it was once the pane closes.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    return () => {
      if (before && before.isConnected) {
        before.focus({ preventScroll: true });
        before.scrollIntoView({ block: "nearest" });
      }
    };
  }, []);

  const [statusSlot, setStatusSlot] = useState<HTMLElement | null>(null);
  const [historySlot, setHistorySlot] = useState<HTMLElement | null>(null);
  const paneValue = useMemo<PaneContextValue>(
    () => ({ ...props.pane, scope: "object", slots: { status: statusSlot, history: historySlot } }),
    [props.pane, statusSlot, historySlot],
  );
  const content = memo?.content ?? "";
  const empty = !props.memoName;
  const historyOpen = paneState.historyOpen && !!memo;
  const viewing = historyOpen ? paneState.viewing : null;
  const railOn = props.rail === "push" && !empty && !historyOpen;
  const notesPossible = !!memo && !empty && !historyOpen;
  const notesShown = notesPossible && (notesRevealed || !!paneState.draft);
  const strip = notesShown || railOn ? RAIL_STRIP : 0;
  const off = props.main === "off";

  // Escape steps back one level at a time: the restore question, the compared version, the history, the pane.
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== "Escape" || e.defaultPrevented) return;
    const target = e.target as HTMLElement;
    if (target.closest(EDITABLE)) return;
    e.preventDefault();
    if (viewing && paneState.confirming) setPaneState({ confirming: false });
    else if (viewing) setPaneState({ viewing: null });
    else if (historyOpen) setPaneState({ historyOpen: false });
    else props.onClose();
  };

  const pane = (
    <aside
      className="object-pane fixed top-0 bottom-0 z-20 flex flex-col bg-background"
      data-testid="object-pane"
      data-main={props.main}
      style={{ left: "var(--workspace-object-left, 0px)", right: 0 }}
      tabIndex={-1}
      onKeyDown={onKeyDown}
    >
      <header className="object-pane-header flex shrink-0 items-center gap-2 px-4" style={{ height: "var(--desktop-topbar-height, 48px)" }} data-window-drag-region>
        {off && (
          <button type="button" data-testid="pane-back" className="text-sm" onClick={() => (props.onRevealList ?? props.onClose)()}>
            ← {t("common.back-to-list")}
          </button>
        )}
        <span ref={setStatusSlot} className="object-pane-status text-xs text-muted-foreground" data-testid="pane-status" />
        <span className="flex-1" />
        <span ref={setHistorySlot} className="object-pane-history flex items-center" data-testid="pane-history" />
        {!empty && memo && <CountIndicator content={content} limit={props.limit} />}
        {!empty && !historyOpen && (
          <button
            type="button"
            data-testid="pane-outline"
            aria-pressed={railOn && props.railTab === "outline"}
            title={t("common.outline")}
            onClick={() => props.onSwitchRail("outline")}
          >
            ☰
          </button>
        )}
        {memo && (
          <Menu label="⋯" ariaLabel={t("common.more")} testId="pane-more">
            {notesPossible && (
              <MenuItem
                checked={notesRevealed}
                testId="pane-menu-notes"
                onSelect={() => {
                  if (notesRevealed) setPaneState({ draft: null });
                  setNotesRevealed(!notesRevealed);
                }}
              >
                {t("memo.comment.self")}
              </MenuItem>
            )}
            <MenuItem testId="pane-menu-share" onSelect={() => requestShare(memo)}>
              {t("common.share")}
            </MenuItem>
            <MenuItem checked={historyOpen} testId="pane-menu-history" onSelect={() => setPaneState({ historyOpen: !historyOpen, viewing: null, confirming: false })}>
              {t("memo.history.title")}
            </MenuItem>
          </Menu>
        )}
      </header>
      {props.strip}
      <div className="flex min-h-0 flex-1">
      <div ref={setScroller} className="object-pane-scroll min-h-0 min-w-0 flex-1 overflow-y-auto" data-testid="object-pane-scroll">
        {empty && props.voice ? (
          props.voice
        ) : empty ? (
          <p className="mt-24 text-center opacity-60" data-testid="pane-empty">
            {t("memo.pane-empty")}
          </p>
        ) : viewing && memo ? (
          <HistoryComparison
            key={viewing}
            memo={memo}
            versionName={viewing}
            confirming={paneState.confirming}
            onConfirming={(confirming) => setPaneState({ confirming })}
            onBack={() => setPaneState({ viewing: null, confirming: false })}
            onRestored={() => setPaneState({ viewing: null, confirming: false })}
          />
        ) : (
          <div ref={setMarginHost} className="relative px-6 pb-16" data-margin-host="" style={{ paddingRight: strip || undefined }}>
            <PaneContext.Provider value={paneValue}>
              <MemoDetail key={props.memoName} memoName={props.memoName} user={props.user} pane editTick={props.editTick} editCaret={props.editCaret} editVoice={props.editVoice} hl={props.hl} hash={hash} onEditEnd={props.onEditEnd} />
            </PaneContext.Provider>
            {notesPossible && memo && (
              <MarginNotes
                memo={memo}
                host={marginHost}
                revealed={notesRevealed}
                draft={paneState.draft}
                onDraft={(draft) => setPaneState({ draft })}
                onReveal={() => setNotesRevealed(true)}
              />
            )}
          </div>
        )}
      </div>
      {historyOpen && memo && (
        <HistoryPanel
          memo={memo}
          viewing={viewing}
          onPick={(version) => setPaneState({ viewing: version, confirming: false })}
          onClose={() => setPaneState({ historyOpen: false, viewing: null, confirming: false })}
        />
      )}
      </div>
      {railOn && !notesShown && (
        <div
          className="object-pane-rail absolute overflow-y-auto"
          data-testid="pane-rail"
          style={{ top: "var(--desktop-topbar-height, 48px)", bottom: 0, right: 24, width: RAIL_STRIP - 24, paddingLeft: 24 }}
        >
          {props.railTab === "outline" && <OutlineRail content={content} scroller={scroller} />}
        </div>
      )}
    </aside>
  );
  return createPortal(pane, document.body);
}
