// The warning above a full-height editor as the text nears or passes the server's length limit.
import { useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { countText, evaluateLengthLimit } from "../format/counts";
import { toast } from "../frame/toast";

/** Opens the split-into-cards dialog for a memo; installed by the composition root, absent until then. */
export type SplitIntoCards = (memoName: string, content: string) => void;

let splitter: SplitIntoCards | null = null;
const listeners = new Set<() => void>();

export function installSplitIntoCards(fn: SplitIntoCards | null): void {
  splitter = fn;
  listeners.forEach((l) => l());
}

function useSplitter(): SplitIntoCards | null {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => splitter,
  );
}

const MIN_SPLIT_CHARS = 8;

/** `limit`: the instance's content length limit (none when absent or not positive). */
export function LengthLimitStrip(props: { content: string; memoName?: string; limit: number | undefined }) {
  const { t, i18n } = useTranslation();
  const split = useSplitter();
  const state = evaluateLengthLimit(props.content, props.limit);
  if (state.level === "none") return null;
  const over = state.level === "over";
  const count = over ? state.overBy : state.remaining;
  const amount = count.toLocaleString(i18n.language);
  const onSplit = () => {
    if (!props.memoName || !split) return;
    if (countText(props.content, "chars") < MIN_SPLIT_CHARS) toast(t("memo.luhmann-card-no-body"));
    else split(props.memoName, props.content);
  };
  return (
    <div
      role="status"
      data-testid="length-limit-strip"
      data-level={state.level}
      className={`flex items-center gap-2 rounded-md px-2 py-1 text-xs ${
        over ? "bg-destructive/10 text-destructive" : "bg-muted text-muted-foreground"
      }`}
    >
      <svg aria-hidden="true" viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="2">
        <circle cx="12" cy="12" r="10" />
        <path d="M12 7v6M12 16.5v.5" strokeLinecap="round" />
      </svg>
      <span className="flex-1">{over ? t("editor.limit-over", { count, amount }) : t("editor.limit-near", { count, amount })}</span>
      {props.memoName && split && (
        <button type="button" className="underline" data-testid="length-limit-split" onClick={onSplit}>
          {t("editor.limit-split")}
        </button>
      )}
    </div>
  );
}
