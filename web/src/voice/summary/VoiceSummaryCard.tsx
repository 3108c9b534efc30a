// The voice summary as a card: its content in the memo-sized block form or the fixed-size sheet form, a
// regenerate button when the host offers one, and the AI notice. Everything is drawn as text nodes.

import { createContext, useContext, type CSSProperties, type JSX } from "react";
import { useTranslation } from "react-i18next";
import { AIGeneratedNotice } from "../../ai/AIGeneratedNotice";
import type { VoiceSummary } from "../../format";

/** AI actions the memo views give the cards inside them. */
export interface VoiceAiActions {
  regenerateSummary?: () => void;
  regenerating?: boolean;
}

export const VoiceAiActionsContext = createContext<VoiceAiActions | null>(null);

/** A point's label (up to and including the first colon, either width) and the rest. */
export function splitPointLabel(point: string): { label: string; rest: string } {
  const at = point.search(/[:：]/);
  return at === -1 ? { label: "", rest: point } : { label: point.slice(0, at + 1), rest: point.slice(at + 1) };
}

export function isShortSummary(s: VoiceSummary): boolean {
  return !s.overview && !s.keyFacts?.length && !s.note;
}

function Point({ text }: { text: string }) {
  const { label, rest } = splitPointLabel(text);
  return (
    <>
      {label && <strong>{label}</strong>}
      {rest}
    </>
  );
}

// The block form follows the memo font size; the sheet form is fixed.
const BASE = "var(--memo-font-size, 15px)";
const blockSizes = {
  heading: { fontSize: `calc(${BASE} + 2px)` },
  title: { fontSize: `calc(${BASE} * 0.75)` },
  overview: { fontSize: `calc(${BASE} - 1px)` },
  item: { fontSize: `calc(${BASE} - 2px)` },
} satisfies Record<string, CSSProperties>;
const sheetSizes = {
  heading: { fontSize: "18px" },
  title: { fontSize: "12px" },
  overview: { fontSize: "14px" },
  item: { fontSize: "14px" },
} satisfies Record<string, CSSProperties>;

export function VoiceSummaryContent({ summary, variant }: { summary: VoiceSummary; variant: "block" | "sheet" }): JSX.Element {
  const { t } = useTranslation();
  const size = variant === "block" ? blockSizes : sheetSizes;
  const title = (key: string) => (
    <h4 className="voice-summary-section-title mt-2 font-medium uppercase tracking-wide text-muted-foreground" style={size.title}>
      {t(key)}
    </h4>
  );
  const points = (
    <ol className="voice-summary-points flex list-none flex-col gap-0.5" style={{ ...size.item, listStyle: "none", paddingLeft: 0, margin: 0 }}>
      {summary.points.map((p, i) => (
        <li key={i}>
          {`${i + 1}. `}
          <Point text={p} />
        </li>
      ))}
    </ol>
  );
  const short = isShortSummary(summary);
  return (
    <div className={`voice-summary-content voice-summary-content--${variant}`} data-variant={variant} data-form={short ? "short" : "full"}>
      <h3 className="voice-summary-gist font-semibold" style={size.heading}>
        {summary.gist}
      </h3>
      {short ? (
        <>
          {variant === "sheet" && title("voice-ai.summary-points")}
          {points}
        </>
      ) : (
        <>
          {summary.overview && (
            <>
              {title("voice-ai.summary-overview")}
              <p className="voice-summary-overview" style={size.overview}>
                {summary.overview}
              </p>
            </>
          )}
          {summary.points.length > 0 && (
            <>
              {title("voice-ai.summary-points")}
              {points}
            </>
          )}
          {!!summary.keyFacts?.length && (
            <>
              {title("voice-ai.summary-key-facts")}
              <ul className="voice-summary-facts flex list-none flex-col gap-0.5" style={{ ...size.item, listStyle: "none", paddingLeft: 0, margin: 0 }}>
                {summary.keyFacts.map((f, i) => (
                  <li key={i}>{`• ${f}`}</li>
                ))}
              </ul>
            </>
          )}
          {summary.note && (
            <p className="voice-summary-note mt-2" style={size.item}>
              {`${t("voice-ai.summary-note")}: ${summary.note}`}
            </p>
          )}
        </>
      )}
    </div>
  );
}

export interface VoiceSummaryCardProps {
  summary: VoiceSummary;
  showRegenerate?: boolean;
  onRegenerate?: () => void;
  regenerating?: boolean;
}

export function VoiceSummaryCard({ summary, showRegenerate = true, onRegenerate, regenerating = false }: VoiceSummaryCardProps): JSX.Element {
  const { t } = useTranslation();
  const ctx = useContext(VoiceAiActionsContext);
  const regenerate = onRegenerate ?? (showRegenerate ? ctx?.regenerateSummary : undefined);
  const busy = regenerating || (!onRegenerate && !!ctx?.regenerating);
  return (
    <div className="voice-summary-card relative rounded-lg border border-border bg-secondary/40 px-3 py-2" data-testid="voice-summary-card">
      {regenerate && (
        <button
          type="button"
          className="voice-summary-regenerate absolute right-2 top-2 rounded p-1 text-muted-foreground hover:bg-secondary disabled:opacity-50"
          aria-label={t("voice-ai.summary-regenerate")}
          title={t("voice-ai.summary-regenerate")}
          disabled={busy}
          data-busy={busy ? "" : undefined}
          onClick={regenerate}
        >
          <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true" className={busy ? "animate-spin" : undefined}>
            <path fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" d="M20 12a8 8 0 1 1-2.34-5.66M20 4v4h-4" />
          </svg>
        </button>
      )}
      <VoiceSummaryContent summary={summary} variant="block" />
      <AIGeneratedNotice className="mt-2" />
    </div>
  );
}
