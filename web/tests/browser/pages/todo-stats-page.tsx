// Test page: the statistics trend chart and heatmap over completions the test chooses, in Chromium.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../../../src/styles/index.css";
import { initI18n, setLocale } from "../../../src/i18n";
import { addDays, formatLocalDate } from "../../../src/tasks";
import { buildTodoStats, type StatsRange } from "../../../src/todo/stats";
import type { TodoItem } from "../../../src/todo/items";
import { HeatCard, TrendCard, useDates } from "../../../src/todo/stats/charts";

declare global {
  interface Window {
    /** Shows the charts for completions per day back from today: counts[0] is today, counts[1] yesterday, ... */
    showStats(range: StatsRange, counts: number[], today?: string): Promise<void>;
  }
}

let show: (s: { range: StatsRange; counts: number[]; today: Date }) => void = () => undefined;

function Page() {
  const [state, setState] = useState<{ range: StatsRange; counts: number[]; today: Date } | null>(null);
  show = setState;
  const dates = useDates();
  if (!state) return null;
  const todayKey = formatLocalDate(state.today);
  const items: TodoItem[] = state.counts.flatMap((n, ago) =>
    Array.from({ length: n }, (_, i) => ({
      text: `t${ago}-${i}`,
      checked: true,
      done: addDays(todayKey, -ago),
      taskIndex: i,
      memoName: `memos/m${ago}`,
      memoUid: `m${ago}`,
      sourceContent: "",
    })),
  );
  const model = buildTodoStats(items, [], state.today, state.range, false);
  return (
    <div className="bg-background p-4 text-foreground" data-testid="stats-ready" data-key={`${state.range}:${state.counts.join(",")}:${todayKey}`}>
      <TrendCard model={model} dates={dates} />
      {state.range !== 7 && <HeatCard model={model} dates={dates} />}
    </div>
  );
}

window.showStats = async (range, counts, today) => {
  const d = today ? new Date(`${today}T12:00`) : new Date();
  show({ range, counts, today: new Date(d.getFullYear(), d.getMonth(), d.getDate()) });
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
};

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    createRoot(document.getElementById("root")!).render(<Page />);
    document.body.dataset.ready = "1";
  });
