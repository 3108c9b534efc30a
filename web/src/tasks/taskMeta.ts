// Emoji metadata behind a task's text: dates, reminder, repeat rule, done/cancelled and priority.

export type TaskMetaField = "start" | "scheduled" | "due" | "reminder" | "repeat" | "done" | "cancelled";
export type Priority = "high" | "medium" | "low" | "lowest";

export interface TaskMeta {
  /** The rest of the line without tokens, trailing whitespace trimmed (leading whitespace kept). */
  body: string;
  start?: string;
  scheduled?: string;
  due?: string;
  reminder?: string;
  repeat?: string;
  done?: string;
  cancelled?: string;
}

export const TASK_META_FIELDS: Readonly<Record<string, TaskMetaField>> = Object.freeze({
  "🛫": "start",
  "⏳": "scheduled",
  "📅": "due",
  "⏰": "reminder",
  "🔁": "repeat",
  "✅": "done",
  "❌": "cancelled",
});

export const PRIORITY_EMOJI: Readonly<Record<Priority, string>> = Object.freeze({
  high: "⏫",
  medium: "🔼",
  low: "🔽",
  lowest: "⏬",
});

export const EMOJI_PRIORITY: Readonly<Record<string, Priority>> = Object.freeze({
  "⏫": "high",
  "🔼": "medium",
  "🔽": "low",
  "⏬": "lowest",
});

const FIELD_EMOJI: Record<TaskMetaField, string> = {
  start: "🛫",
  scheduled: "⏳",
  due: "📅",
  reminder: "⏰",
  repeat: "🔁",
  done: "✅",
  cancelled: "❌",
};

const FIELD_ORDER: TaskMetaField[] = ["start", "scheduled", "due", "reminder", "repeat", "done", "cancelled"];
const PRIORITY_LIST = ["⏫", "🔼", "🔽", "⏬"];
const REPEAT_STOPS = ["✅", "📅", "❌", "⏳", "🛫", "⏰", "🔁", ...PRIORITY_LIST];

const DATE = /\d{4}-\d{2}-\d{2}/y;
const TIME = /\d{2}:\d{2}/y;
const isWs = (ch: string | undefined) => ch !== undefined && /\s/.test(ch);
const isVariationSelector = (ch: string | undefined) => ch === "\ufe0f" || ch === "\ufe0e";

function sticky(re: RegExp, s: string, at: number): number {
  re.lastIndex = at;
  return re.test(s) ? re.lastIndex : -1;
}

function skipWs(s: string, at: number): number {
  let i = at;
  while (i < s.length && isWs(s[i])) i++;
  return i;
}

function stopAt(s: string, at: number): boolean {
  return at >= s.length || s[at] === "\n" || s[at] === "\r" || REPEAT_STOPS.some((e) => s.startsWith(e, at));
}

interface Token {
  /** Start of the emoji. */
  emoji: number;
  end: number;
  value: string;
}

/** The token of `field` whose emoji stands at `at`, or null when the value is malformed. */
function tokenAt(s: string, at: number, field: TaskMetaField): Token | null {
  const emoji = FIELD_EMOJI[field];
  let i = at + emoji.length;
  if (isVariationSelector(s[i])) return null;
  if (field === "repeat") {
    if (!isWs(s[i])) return null;
    const valueStart = skipWs(s, i);
    // The shortest value followed by optional whitespace and a stop emoji or the end of the line.
    let q = valueStart;
    for (;;) {
      if (stopAt(s, q)) break;
      if (isWs(s[q])) {
        const r = skipWs(s, q);
        if (stopAt(s, r)) break;
        q = r;
      } else {
        q += s.codePointAt(q)! > 0xffff ? 2 : 1;
      }
    }
    return { emoji: at, end: q, value: s.slice(valueStart, q) };
  }
  i = skipWs(s, i);
  const dateEnd = sticky(DATE, s, i);
  if (dateEnd === -1) return null;
  let end = dateEnd;
  if (field !== "done" && field !== "cancelled") {
    const timeEnd = s[dateEnd] === " " ? sticky(TIME, s, dateEnd + 1) : -1;
    if (timeEnd !== -1) end = timeEnd;
    else if (field === "reminder") return null;
  }
  return { emoji: at, end, value: s.slice(i, end) };
}

function tokensOf(s: string, field: TaskMetaField): Token[] {
  const emoji = FIELD_EMOJI[field];
  const out: Token[] = [];
  for (let at = s.indexOf(emoji); at !== -1; ) {
    const tok = tokenAt(s, at, field);
    if (tok) {
      out.push(tok);
      at = s.indexOf(emoji, Math.max(tok.end, at + emoji.length));
    } else {
      at = s.indexOf(emoji, at + emoji.length);
    }
  }
  return out;
}

/** Removes the tokens, each with the whitespace before it. */
function removeTokens(s: string, tokens: Token[]): string {
  let out = "";
  let cursor = 0;
  for (const t of tokens) {
    let start = t.emoji;
    while (start > cursor && isWs(s[start - 1])) start--;
    out += s.slice(cursor, start);
    cursor = t.end;
  }
  return out + s.slice(cursor);
}

/** Splits the rest of a task line into its body and metadata; the first token of a field wins. */
export function splitTaskMeta(rest: string): TaskMeta {
  let s = typeof rest === "string" ? rest : "";
  const meta: Partial<TaskMeta> = {};
  for (const field of FIELD_ORDER) {
    if (!s.includes(FIELD_EMOJI[field])) continue;
    const tokens = tokensOf(s, field);
    if (tokens.length === 0) continue;
    const value = field === "repeat" ? tokens[0].value.trimEnd() : tokens[0].value;
    if (value !== "") meta[field] = value;
    s = removeTokens(s, tokens);
  }
  return { ...meta, body: s.trimEnd() } as TaskMeta;
}

/** Writes the body and the metadata in canonical order. */
export function formatTaskMeta(meta: TaskMeta): string {
  let out = meta.body ?? "";
  if (meta.start) out += " 🛫 " + meta.start;
  if (meta.scheduled) out += " ⏳ " + meta.scheduled;
  if (meta.due) out += " 📅 " + meta.due;
  if (meta.reminder) out += " ⏰ " + meta.reminder;
  if (meta.repeat) out += " 🔁 " + meta.repeat;
  if (meta.cancelled) out += " ❌ " + meta.cancelled;
  else if (meta.done) out += " ✅ " + meta.done;
  return out;
}

const ALL_FIELD_EMOJI = Object.values(FIELD_EMOJI);

/** Spans {start, end} of every token and priority emoji, left to right, not overlapping. */
export function findTaskMetaSpans(text: string): Array<{ start: number; end: number }> {
  const s = typeof text === "string" ? text : "";
  const out: Array<{ start: number; end: number }> = [];
  let i = 0;
  while (i < s.length) {
    const cp = s.codePointAt(i)!;
    const width = cp > 0xffff ? 2 : 1;
    const ch = s.slice(i, i + width);
    if (PRIORITY_LIST.includes(ch)) {
      out.push({ start: i, end: i + width });
      i += width;
      continue;
    }
    if (ALL_FIELD_EMOJI.includes(ch)) {
      const tok = tokenAt(s, i, TASK_META_FIELDS[ch]);
      if (tok) {
        out.push({ start: i, end: tok.end });
        i = Math.max(tok.end, i + width);
        continue;
      }
    }
    i += width;
  }
  return out;
}

/** The text without tokens and priority emoji (each with the whitespace before it), trimmed. */
export function stripTaskMeta(text: string): string {
  const s = typeof text === "string" ? text : "";
  const spans = findTaskMetaSpans(s);
  if (spans.length === 0) return s.trim();
  return removeTokens(
    s,
    spans.map((sp) => ({ emoji: sp.start, end: sp.end, value: "" })),
  ).trim();
}

/** Removes every priority emoji with the whitespace before it and trims the end. */
export function stripPriority(body: string): string {
  let out = "";
  let cursor = 0;
  let i = 0;
  while (i < body.length) {
    const w = body.codePointAt(i)! > 0xffff ? 2 : 1;
    if (PRIORITY_LIST.includes(body.slice(i, i + w))) {
      let start = i;
      while (start > cursor && isWs(body[start - 1])) start--;
      out += body.slice(cursor, start);
      cursor = i + w;
    }
    i += w;
  }
  return (out + body.slice(cursor)).trimEnd();
}

/** The highest priority among the emoji in a body, or null. */
export function priorityOfBody(body: string): Priority | null {
  for (const e of PRIORITY_LIST) if (body.includes(e)) return EMOJI_PRIORITY[e];
  return null;
}
