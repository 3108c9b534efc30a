// The desk's selection assists: over a selected passage, expand it with the picked cards, rephrase it, find a
// counterexample or its source; the answer streams in (shown as text, never as markup) and "Use it" puts it
// where the passage is now. One assist at a time; every failure stays inside the popover.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { AIGeneratedNotice } from "../../ai/AIGeneratedNotice";
import { aiErrorMessage } from "../../ai/errors";
import type { EditorActions } from "../../editor/host";
import { toast } from "../../frame/toast";
import { adoptChange, assistContext, locatePassage } from "./assist";
import { composeClient, ComposeAssistNoMaterialsError, type AssistAction } from "./composeClient";
import { usePicked } from "./deskStore";

interface Place {
  left: number;
  top?: number;
  bottom?: number;
  range: { from: number; to: number };
  selection: string;
}

interface Assist {
  action: AssistAction;
  text: string;
  status: "running" | "done" | "empty" | "error";
}

const POPOVER_WIDTH = 440;
const ACTIONS: AssistAction[] = ["expand", "rephrase", "counter", "cite"];

function placeOf(actions: EditorActions, host: HTMLElement): Place | null {
  const sel = document.getSelection();
  if (!sel || sel.isCollapsed || sel.rangeCount === 0) return null;
  const node = sel.getRangeAt(0).commonAncestorContainer;
  if (!host.contains(node)) return null;
  const selection = actions.getSelectedContent();
  if (selection.trim() === "") return null;
  const { start, end } = actions.getSelectionRange();
  const rect = sel.getRangeAt(0).getBoundingClientRect();
  const left = Math.min(Math.max(rect.left, 16), window.innerWidth - POPOVER_WIDTH);
  const range = { from: Math.min(start, end), to: Math.max(start, end) };
  if (window.matchMedia("(hover: hover) and (pointer: fine)").matches) return { left, top: rect.bottom + 8, range, selection };
  const tray = document.querySelector<HTMLElement>(".editor-toolbar-tray, [data-testid='editor-toolbar-tray']");
  const trayTop = tray ? tray.getBoundingClientRect().top : window.innerHeight;
  return { left, bottom: Math.max(24, window.innerHeight - trayTop + 8), range, selection };
}

export function AssistPopover(props: { actions: EditorActions; host: RefObject<HTMLElement | null> }) {
  const { t } = useTranslation();
  const { actions, host } = props;
  const picked = usePicked();
  const [place, setPlace] = useState<Place | null>(null);
  const [assist, setAssist] = useState<Assist | null>(null);
  // The pane's own selection popover (formatting, a margin note) also stands below the selection: step under it.
  const [below, setBelow] = useState(0);
  const running = useRef<AbortController | null>(null);
  const shown = useRef(false);
  shown.current = assist !== null;

  const evaluate = useCallback(() => {
    if (shown.current || !host.current) return;
    setPlace(placeOf(actions, host.current));
  }, [actions, host]);

  useEffect(() => {
    const later = () => setTimeout(evaluate, 0);
    const onSelection = () => {
      if (document.getSelection()?.isCollapsed) evaluate();
    };
    document.addEventListener("mouseup", later);
    document.addEventListener("touchend", later);
    document.addEventListener("keyup", later);
    document.addEventListener("selectionchange", onSelection);
    document.addEventListener("scroll", evaluate, true);
    return () => {
      document.removeEventListener("mouseup", later);
      document.removeEventListener("touchend", later);
      document.removeEventListener("keyup", later);
      document.removeEventListener("selectionchange", onSelection);
      document.removeEventListener("scroll", evaluate, true);
    };
  }, [evaluate]);

  // Leaving aborts a running request.
  useEffect(() => () => running.current?.abort(), []);

  const close = () => {
    running.current?.abort();
    running.current = null;
    setAssist(null);
    setPlace(null);
  };

  const run = async (action: AssistAction) => {
    if (!place || running.current) return;
    const ac = new AbortController();
    running.current = ac;
    const current = () => running.current === ac && !ac.signal.aborted;
    setAssist({ action, text: "", status: "running" });
    const context = assistContext(actions.getContent(), place.range.from, place.range.to);
    try {
      const done = await composeClient.assist({ action, selection: place.selection, context, materialUids: picked }, ac.signal, (delta) => {
        if (current()) setAssist((a) => (a ? { ...a, text: a.text + delta } : a));
      });
      if (current()) setAssist({ action, text: done.text, status: done.empty ? "empty" : "done" });
    } catch (e) {
      if (!current()) return;
      const text = e instanceof ComposeAssistNoMaterialsError ? t("compose.assist.no-materials") : aiErrorMessage(t, e, "compose.assist.failed");
      setAssist({ action, text, status: "error" });
    } finally {
      if (running.current === ac) running.current = null;
    }
  };

  const adopt = () => {
    if (!place || assist?.status !== "done") return;
    const text = actions.getContent();
    const at = locatePassage(text, place.range, place.selection);
    if (!at) {
      toast(t("compose.assist.stale-selection"));
      close();
      return;
    }
    const change = adoptChange(assist.action, text, at, assist.text);
    actions.setCursorPosition(change.from, change.to);
    actions.insertText(change.insert);
    actions.focus();
    close();
  };

  useLayoutEffect(() => {
    const top = place?.top;
    if (top === undefined) return setBelow(0);
    const measure = () => {
      const other = document.querySelector("[data-testid=selection-popover]")?.getBoundingClientRect();
      setBelow(other && other.height > 0 && other.bottom > top && other.top < top + 8 ? other.bottom + 8 - top : 0);
    };
    measure();
    // both popovers wait a turn after the same key or mouse release: the other may come next
    const frame = requestAnimationFrame(measure);
    const timer = setTimeout(measure, 100);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [place]);

  if (!place) return null;
  const style = { left: place.left, top: place.top === undefined ? undefined : place.top + below, bottom: place.bottom, width: POPOVER_WIDTH - 32 };
  return (
    <div
      className="fixed z-50 flex flex-col gap-2 rounded-lg border border-border bg-popover p-2 text-sm text-popover-foreground shadow-lg"
      style={style}
      data-testid="assist-popover"
      onMouseDown={(e) => e.preventDefault()}
    >
      {!assist ? (
        <div className="flex flex-wrap gap-1">
          {ACTIONS.map((a) => (
            <button
              key={a}
              type="button"
              data-action={a}
              disabled={a !== "rephrase" && picked.length === 0}
              className="rounded-md px-2 py-1 hover:bg-secondary disabled:cursor-not-allowed disabled:opacity-50"
              onClick={() => void run(a)}
            >
              {t(`compose.assist.${a}`, { count: picked.length })}
            </button>
          ))}
        </div>
      ) : (
        <>
          <div className="max-h-60 overflow-auto whitespace-pre-wrap" data-testid="assist-answer" data-status={assist.status}>
            {assist.status === "running" && assist.text === "" ? t("compose.assist.thinking") : assist.text}
          </div>
          {assist.status === "done" && assist.text !== "" && <AIGeneratedNotice />}
          <div className="flex justify-end gap-2">
            <button type="button" data-testid="assist-discard" className="rounded-md px-2 py-1 hover:bg-secondary" onClick={close}>
              {t(assist.status === "running" || assist.status === "done" ? "compose.assist.discard" : "common.close")}
            </button>
            {assist.status === "done" && (
              <button type="button" data-testid="assist-adopt" className="rounded-md bg-primary px-2 py-1 text-primary-foreground" onClick={adopt}>
                {t("compose.assist.adopt")}
              </button>
            )}
          </div>
        </>
      )}
    </div>
  );
}
