// The shown review card: the memo through the memo card (its plain text until the memo loads), dragged
// to either side or scrolled with momentum, with the open-task nudge, the follow-up thought and the AI
// question under it.
import { lazy, Suspense, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { State } from "@quorvale/proto";
import { useAuth } from "../../api/session";
import { aiClient } from "../../ai/client";
import { aiErrorMessage } from "../../ai/errors";
import { AIGeneratedNotice } from "../../ai/AIGeneratedNotice";
import { toast } from "../../frame/toast";
import { cardUserOf, MemoView } from "../../memo/MemoView";
import { useMemoDetail, useUpdateMemo } from "../../memo/queries";
import { cancelTask, setTaskDue } from "../../tasks/taskLine";
import { formatLocalDate } from "../../tasks/dates";
import { memoTodoItems, memoUidOf } from "../../todo/items";
import type { ReviewMemo } from "./client";
import { dragAxis, dragOutcome, dragTransform, momentumStep, recentSpeed, type Axis } from "./rules";

const CommentComposer = lazy(() => import("../../composer/CommentComposer").then((m) => ({ default: m.CommentComposer })));

const LONG_PRESS_MS = 500;
const LONG_PRESS_SLOP = 10;
const UNDO_MS = 5000;

export function ReviewCard(props: {
  card: ReviewMemo;
  canGoBack: boolean;
  onSubmit: () => void;
  onBack: () => void;
  /** The memo went to the archive from the card's own menu. */
  onGone: () => void;
  /** How far the card is dragged, 0 to 1, for the card behind it. */
  onDrag: (progress: number) => void;
  /** The cards behind this one and the one flying out, laid over the card's own box. */
  around?: ReactNode;
}) {
  const { card } = props;
  const detail = useMemoDetail(card.name);
  const memo = detail.data;
  const { currentUser } = useAuth();
  const gone = memo?.state === State.ARCHIVED;
  const { onGone } = props;
  useEffect(() => {
    if (gone) onGone();
  }, [gone, onGone]);

  const scroller = useRef<HTMLDivElement>(null);
  const cardEl = useRef<HTMLDivElement>(null);
  const [dx, setDx] = useState(0);
  const drag = useRef<{ x: number; y: number; axis: Axis; samples: { t: number; x: number }[]; lastY: number; crossed: boolean; id: number } | null>(null);
  const momentum = useRef(0);
  const longPress = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => {
    cancelAnimationFrame(momentum.current);
    clearTimeout(longPress.current);
  }, []);

  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button, a, input, textarea, [contenteditable=true], .cm-editor")) return;
    cancelAnimationFrame(momentum.current);
    drag.current = { x: e.clientX, y: e.clientY, axis: null, samples: [{ t: e.timeStamp, x: e.clientX }], lastY: e.clientY, crossed: false, id: e.pointerId };
    if (e.pointerType === "touch") {
      const at = { x: e.clientX, y: e.clientY };
      longPress.current = setTimeout(() => {
        drag.current = null;
        // The memo card opens its own menu on a context-menu event.
        cardEl.current?.querySelector("article")?.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: at.x, clientY: at.y }));
      }, LONG_PRESS_MS);
    }
  };

  const onPointerMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d || e.pointerId !== d.id) return;
    const mx = e.clientX - d.x;
    const my = e.clientY - d.y;
    if (Math.hypot(mx, my) > LONG_PRESS_SLOP) clearTimeout(longPress.current);
    const axis = dragAxis(d.axis, mx, my);
    if (axis !== d.axis) {
      if (!d.axis) (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      d.axis = axis;
      if (axis === "y") {
        setDx(0);
        props.onDrag(0);
      }
    }
    d.samples.push({ t: e.timeStamp, x: axis === "y" ? e.clientY : e.clientX });
    if (d.samples.length > 20) d.samples.shift();
    if (axis === "x") {
      setDx(mx);
      props.onDrag(Math.min(1, Math.abs(mx) / 88));
      const crossed = dragOutcome(mx, 0, props.canGoBack) !== "stay";
      if (crossed && !d.crossed) navigator.vibrate?.(8);
      d.crossed = crossed;
    } else if (axis === "y" && scroller.current) {
      scroller.current.scrollTop -= e.clientY - d.lastY;
    }
    d.lastY = e.clientY;
  };

  const onPointerUp = (e: ReactPointerEvent) => {
    clearTimeout(longPress.current);
    const d = drag.current;
    drag.current = null;
    if (!d || e.pointerId !== d.id) return;
    if (d.axis === "x") {
      const mx = e.clientX - d.x;
      const outcome = dragOutcome(mx, recentSpeed(d.samples), props.canGoBack);
      setDx(0);
      props.onDrag(0);
      if (outcome === "submit") props.onSubmit();
      else if (outcome === "back") props.onBack();
    } else if (d.axis === "y") {
      // Keep scrolling with the release speed, slowing down.
      let speed = -recentSpeed(d.samples);
      let last = performance.now();
      const step = (now: number) => {
        const s = momentumStep(speed, now - last);
        last = now;
        if (!s || !scroller.current) return;
        scroller.current.scrollTop += s.move;
        speed = s.speed;
        momentum.current = requestAnimationFrame(step);
      };
      momentum.current = requestAnimationFrame(step);
    }
  };

  const t = dragTransform(dx, props.canGoBack);
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="relative flex max-h-[70vh] min-h-0 flex-col">
        {props.around}
        <div
          ref={cardEl}
          data-testid="review-card"
          data-memo-name={card.name}
          className="relative z-10 flex min-h-0 touch-none select-none flex-col overflow-hidden rounded-xl border border-border bg-card shadow-md"
          style={{ transform: `translateX(${t.x}px) rotate(${t.rotate}deg)`, transition: dx === 0 ? "transform 160ms ease-out" : "none" }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerUp}
        >
          <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto">
            {memo ? (
              <MemoView memo={memo} currentUser={cardUserOf(currentUser)} parentPage="/random-review" className="shadow-none" fold={false} />
            ) : (
              <p data-testid="review-card-plain" className="whitespace-pre-wrap p-4 text-sm">
                {card.content}
              </p>
            )}
          </div>
        </div>
      </div>
      {memo && !gone && <TaskNudge name={memo.name} content={memo.content} />}
      {memo && !gone && <FollowUp key={memo.name} memo={memo} />}
    </div>
  );
}

/** The first open task without a date: do it today or drop it. */
function TaskNudge({ name, content }: { name: string; content: string }) {
  const { t } = useTranslation();
  const update = useUpdateMemo();
  const [busy, setBusy] = useState(false);
  const item = memoTodoItems({ name, content }).find((i) => !i.checked && !i.due && !i.scheduled);
  if (!item) return null;
  const write = async (next: string) => {
    setBusy(true);
    try {
      await update.mutateAsync({ update: { name, content: next }, updateMask: ["content"] });
      return true;
    } catch (e) {
      console.error("[review] task rewrite failed", e);
      toast.error(t("todo.nudge.failed"));
      return false;
    } finally {
      setBusy(false);
    }
  };
  const doToday = async () => {
    if (await write(setTaskDue(content, item.taskIndex, formatLocalDate(new Date())))) toast.success(t("todo.nudge.moved-today"));
  };
  const drop = async () => {
    const before = content;
    if (!(await write(cancelTask(content, item.taskIndex, new Date())))) return;
    toast.success(t("todo.nudge.dropped"));
    toast(t("todo.cancelled-toast", { text: item.text }), {
      duration: UNDO_MS,
      action: { label: t("common.undo"), onClick: () => void write(before) },
    });
  };
  return (
    <div data-testid="review-nudge" className="flex flex-wrap items-center gap-2 rounded-lg border border-border bg-muted/40 px-3 py-2 text-sm">
      <span className="flex-1">
        {t("todo.nudge.question")} <span className="text-muted-foreground">{item.text}</span>
      </span>
      <button type="button" data-testid="review-nudge-today" disabled={busy} onClick={() => void doToday()} className="rounded-md bg-primary px-2 py-1 text-xs text-primary-foreground disabled:opacity-50">
        {t("todo.nudge.do-today")}
      </button>
      <button type="button" data-testid="review-nudge-drop" disabled={busy} onClick={() => void drop()} className="rounded-md px-2 py-1 text-xs hover:bg-muted disabled:opacity-50">
        {t("todo.nudge.drop")}
      </button>
    </div>
  );
}

/** The AI question and the follow-up thought, a comment on the reviewed memo. */
function FollowUp({ memo }: { memo: Parameters<typeof CommentComposer>[0]["memo"] }) {
  const { t } = useTranslation();
  const [written, setWritten] = useState(0);
  const [question, setQuestion] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const ask = async () => {
    setAsking(true);
    try {
      setQuestion(await aiClient.reviewReflection(memoUidOf(memo.name)));
    } catch (e) {
      console.error("[review] AI question failed", e);
      toast.error(aiErrorMessage(t, e, "review.reflection-failed"));
    } finally {
      setAsking(false);
    }
  };
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2 text-xs text-muted-foreground">
        <span data-testid="review-thought-count">{written > 0 ? t("review.thought-written", { count: written }) : ""}</span>
        <button type="button" data-testid="review-ask-ai" disabled={asking} onClick={() => void ask()} className="rounded-md px-2 py-1 hover:bg-muted disabled:opacity-50">
          {t(question ? "review.ask-ai-again" : "review.ask-ai")}
        </button>
      </div>
      {question && (
        <div data-testid="review-ai-question" className="rounded-lg border border-border px-3 py-2 text-sm">
          {/* A text node: the question shows as written, never as markup. */}
          <p>{question}</p>
          <AIGeneratedNotice className="mt-1" />
        </div>
      )}
      <Suspense fallback={null}>
        <CommentComposer
          memo={memo}
          cacheKey={`review-continuation-${memo.name}`}
          placeholder={t("review.thought-placeholder")}
          autoFocus={false}
          onConfirm={() => {
            setWritten((n) => n + 1);
            toast.success(t("review.continued"));
          }}
        />
      </Suspense>
    </div>
  );
}
