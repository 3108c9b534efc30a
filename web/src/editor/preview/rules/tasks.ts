// Task metadata (priority, dates, repeat) of a task line drawn as chips.

import type { Line } from "@codemirror/state";
import { Decoration, WidgetType } from "@codemirror/view";
import { findTaskMetaSpans } from "../../textModel";
import type { PassContext } from "../context";
import type { PassOutput } from "../output";

export function taskChips(cx: PassContext, out: PassOutput, line: Line): void {
  const f = cx.facts.of(line.number);
  if (f.inCode || !f.task) return;
  const text = line.text;
  const done = /^\s*(?:>+\s*)?[-*+]\s+\[[xX]\]/.test(text);
  for (const s of findTaskMetaSpans(text)) {
    const from = line.from + s.start;
    const to = line.from + s.end;
    if (to <= from || cx.overlapsCode(from, to)) continue;
    out.add(from, to, Decoration.replace({ widget: new TaskChipWidget(text.slice(s.start, s.end), done) }));
  }
}

const PRIORITY: Record<string, string> = { "⏫": "high", "🔼": "medium", "🔽": "low", "⏬": "lowest" };
const FIELD: Record<string, string> = {
  "✅": "done",
  "📅": "due",
  "❌": "cancelled",
  "🛫": "start",
  "⏳": "scheduled",
  "⏰": "reminder",
  "🔁": "repeat",
};

function today(): string {
  const d = new Date();
  const p = (x: number) => String(x).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function chipKind(raw: string, taskDone: boolean): string {
  const t = raw.trim();
  for (const [emoji, name] of Object.entries(PRIORITY)) if (t.startsWith(emoji)) return `priority ${name}`;
  const chars = Array.from(t);
  const field = FIELD[chars.slice(0, 2).join("")] ?? FIELD[chars[0] ?? ""] ?? "due";
  if (field !== "due" || taskDone) return field;
  const date = /\d{4}-\d{2}-\d{2}/.exec(t)?.[0];
  if (!date) return "due";
  const now = today();
  return date < now ? "overdue" : date === now ? "due-today" : "due";
}

const ICON_PATHS: Record<string, string> = {
  high: "m17 11-5-5-5 5M17 18l-5-5-5 5",
  medium: "m18 15-6-6-6 6",
  low: "m6 9 6 6 6-6",
  lowest: "m7 6 5 5 5-5M7 13l5 5 5-5",
  done: "M20 6 9 17l-5-5",
  cancelled: "M18 6 6 18M6 6l12 12",
  start: "M2 22h20M6.4 14.5 2 12l2-1 4 1 6-5-6-4 2-1 9 3 3-1a2 2 0 0 1 1 3l-13 8z",
  scheduled: "M5 22h14M5 2h14M17 22v-4.2a2 2 0 0 0-.6-1.4L12 12l-4.4 4.4a2 2 0 0 0-.6 1.4V22M7 2v4.2a2 2 0 0 0 .6 1.4L12 12l4.4-4.4a2 2 0 0 0 .6-1.4V2",
  reminder: "M12 21a8 8 0 1 0 0-16 8 8 0 0 0 0 16zM12 9v4l2 2M5 3 2 6M22 6l-3-3",
  repeat: "m17 2 4 4-4 4M3 11v-1a4 4 0 0 1 4-4h14M7 22l-4-4 4-4M21 13v1a4 4 0 0 1-4 4H3",
  due: "M8 2v4M16 2v4M3 10h18M5 4h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z",
};

function chipIcon(kind: string): SVGElement {
  const key = kind.startsWith("priority ") ? kind.slice(9) : kind === "overdue" || kind === "due-today" ? "due" : kind;
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("class", "cm-task-chip-icon");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("width", "1em");
  svg.setAttribute("height", "1em");
  svg.setAttribute("fill", "none");
  svg.setAttribute("stroke", "currentColor");
  svg.setAttribute("stroke-width", "2");
  svg.setAttribute("stroke-linecap", "round");
  svg.setAttribute("stroke-linejoin", "round");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(ns, "path");
  path.setAttribute("d", ICON_PATHS[key] ?? ICON_PATHS.due);
  svg.appendChild(path);
  return svg;
}

export class TaskChipWidget extends WidgetType {
  constructor(
    readonly raw: string,
    readonly taskDone: boolean,
  ) {
    super();
  }
  override eq(o: TaskChipWidget): boolean {
    return o.raw === this.raw && o.taskDone === this.taskDone;
  }
  toDOM(): HTMLElement {
    const kind = chipKind(this.raw, this.taskDone);
    const el = document.createElement("span");
    el.className = `cm-task-chip cm-task-chip-${kind}`;
    const t = this.raw.trim();
    let label = "";
    if (kind.startsWith("priority")) label = "";
    else if (kind === "repeat") label = t.replace(/^🔁\s*/u, "");
    else {
      const d = /\d{4}-\d{2}-\d{2}.*$/.exec(t);
      label = d ? d[0] : t;
    }
    el.appendChild(chipIcon(kind));
    if (label) el.appendChild(document.createTextNode(label));
    el.title = t;
    return el;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}
