// Generating a week's insight and what each failure leads to; the page supplies the calls and the views.
import { FeatureDisabledError, InsufficientMemosError, WeeklyInsightExistsError } from "../ai/errors";
import { statResult, statsOf, parseResult, parseStat, type InsightResult, type InsightStat } from "./model";
import type { Week } from "./week";

export type GenerateOutcome =
  | { kind: "insufficient" }
  | { kind: "result"; result: InsightResult; generatedAt: number }
  | { kind: "existing"; result: InsightResult; generatedAt: number | null }
  | { kind: "existing-failed" }
  | { kind: "disabled" }
  | { kind: "failed"; error: unknown };

export interface GenerateDeps {
  generate(req: { weekStart: string; weekEnd: string; force: boolean }): Promise<unknown>;
  /** The stats already loaded, to find an existing one without a request. */
  loaded(): readonly InsightStat[];
  /** The newest stats, read when the existing one is not loaded. */
  newest(limit: number): Promise<unknown>;
}

/** The insight of a generation's answer: a stat with its result, or the result itself. */
function resultOfAnswer(answer: unknown): { result: InsightResult; createdTs: number | null } | null {
  const stat = parseStat(answer);
  if (stat && stat.resultJson) {
    const r = statResult(stat);
    return r ? { result: r, createdTs: stat.createdTs || null } : null;
  }
  const r = parseResult(answer);
  return r ? { result: r, createdTs: null } : null;
}

export async function generateWeek(
  deps: GenerateDeps,
  range: { weekStart: string; weekEnd: string },
  o: { force: boolean; knownCount: number; nowMs: number },
): Promise<GenerateOutcome> {
  if (o.knownCount < 1) return { kind: "insufficient" };
  try {
    const answer = await deps.generate({ ...range, force: o.force });
    const got = resultOfAnswer(answer);
    if (!got) return { kind: "failed", error: new Error("unreadable insight") };
    return { kind: "result", result: got.result, generatedAt: Math.floor(o.nowMs / 1000) };
  } catch (e) {
    if (e instanceof FeatureDisabledError) return { kind: "disabled" };
    if (e instanceof InsufficientMemosError) return { kind: "insufficient" };
    if (e instanceof WeeklyInsightExistsError) {
      let stat = deps.loaded().find((s) => s.id === e.existingStatId);
      if (!stat) {
        try {
          stat = statsOf(await deps.newest(100)).find((s) => s.id === e.existingStatId);
        } catch {
          stat = undefined;
        }
      }
      const result = stat ? statResult(stat) : null;
      return result ? { kind: "existing", result, generatedAt: stat!.createdTs || null } : { kind: "existing-failed" };
    }
    return { kind: "failed", error: e };
  }
}

export type { Week };
