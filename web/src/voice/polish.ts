// Voice polish: the server tidies a spoken transcript into a note with a title, tags and todo items, in two
// streamed stages ("stage1" early with what the speaker asked for, "done" with the note). The stream goes
// through the shell's long-lived fetch; the composer keeps the whole result, the voice note only its note.
import { API_BASE_URL, fetchWithAuth } from "../api";
import { eventStreamDecoder } from "../ai/eventStream";

export const POLISH_STYLE_KEY = "memos.voicePolish.style";

export type PolishStyle = "verbatim" | "note";

export interface PolishStage1 {
  commandTags: { name: string }[];
  commandTodos: string[];
}

export interface PolishDone {
  title: string;
  note: string;
  inferredTags: { name: string }[];
  inferredTodos: string[];
}

export interface PolishDraft {
  title: string;
  note: string;
  tags: string[];
  todos: string[];
}

export interface PolishResult {
  raw: string;
  draft: PolishDraft | null;
}

/** A polish the server refused or could not finish; `code` is short ("ai_upstream", "network", ...). */
export class PolishFailedError extends Error {
  constructor(readonly code: string) {
    super(code);
    this.name = "PolishFailedError";
  }
}

type Json = Record<string, unknown>;
const record = (v: unknown): Json => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Json) : {});
const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
const names = (v: unknown): { name: string }[] =>
  Array.isArray(v) ? v.map(record).filter((x) => typeof x.name === "string").map((x) => ({ name: x.name as string })) : [];
const text = (v: unknown): string => (typeof v === "string" ? v : "");

function stage1Of(data: Json): PolishStage1 {
  return { commandTags: names(data.commandTags), commandTodos: strings(data.commandTodos) };
}

function doneOf(data: Json): PolishDone {
  return { title: text(data.title), note: text(data.note), inferredTags: names(data.inferredTags), inferredTodos: strings(data.inferredTodos) };
}

export interface PolishHandlers {
  onStage1?(data: PolishStage1): void;
  onDone?(data: PolishDone): void;
}

/** Sends the transcript and reads the answer to its end, handing each stage to its handler. */
export async function polishVoiceTranscript(o: { text: string; signal?: AbortSignal }, handlers: PolishHandlers = {}): Promise<void> {
  let res: Response;
  try {
    res = await fetchWithAuth(`${API_BASE_URL}/api/v1/ai/voice/polish`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ text: o.text }),
      signal: o.signal,
      stream: true,
    } as RequestInit);
  } catch (e) {
    if (o.signal?.aborted) throw e;
    throw new PolishFailedError("network");
  }
  if (res.status === 400) {
    const body = record(await res.json().catch(() => null));
    throw new PolishFailedError(typeof body.code === "string" && body.code ? body.code : "ai_upstream");
  }
  if (!res.ok || !res.body) throw new PolishFailedError("ai_upstream");
  const reader = res.body.getReader();
  const feed = eventStreamDecoder();
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (e) {
        if (o.signal?.aborted) throw e;
        throw new PolishFailedError("network");
      }
      if (chunk.done) return;
      for (const e of feed(chunk.value)) {
        if (e.event !== "stage1" && e.event !== "done" && e.event !== "error") continue;
        // Bad JSON ends the call: callers treat it like any failure.
        const data = record(JSON.parse(e.data));
        if (e.event === "stage1") handlers.onStage1?.(stage1Of(data));
        else if (e.event === "done") handlers.onDone?.(doneOf(data));
        else throw new PolishFailedError(typeof data.code === "string" && data.code ? data.code : "ai_upstream");
      }
    }
  } finally {
    reader.cancel().catch(() => {});
  }
}

/** Drops blank entries and repeats (by trimmed text), keeping each first occurrence as it was. */
function unique(list: string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const item of list) {
    const key = item.trim();
    if (!key || seen.has(key)) continue;
    seen.add(key);
    out.push(item);
  }
  return out;
}

export function draftOf(stage1: PolishStage1 | null, done: PolishDone): PolishDraft {
  return {
    title: done.title,
    note: done.note,
    tags: unique([...(stage1?.commandTags ?? []).map((t) => t.name), ...done.inferredTags.map((t) => t.name)]),
    todos: unique([...(stage1?.commandTodos ?? []), ...done.inferredTodos]),
  };
}

/** The transcript and, when the server finished with something to show, its tidied draft. */
export async function composeVoicePolishDraft(transcript: string, signal?: AbortSignal, polish = polishVoiceTranscript): Promise<PolishResult> {
  const raw = transcript.trim();
  if (!raw) return { raw, draft: null };
  let stage1: PolishStage1 | null = null;
  let done: PolishDone | null = null;
  await polish({ text: raw, signal }, { onStage1: (d) => (stage1 = d), onDone: (d) => (done = d) });
  if (!done) return { raw, draft: null };
  const draft = draftOf(stage1, done);
  return { raw, draft: renderVoicePolishDraft(draft).trim() ? draft : null };
}

/** Memo text of a draft: heading, tags, note and open tasks, as blocks separated by a blank line. */
export function renderVoicePolishDraft(d: PolishDraft): string {
  const blocks: string[] = [];
  if (d.title.trim()) blocks.push(`### ${d.title.trim()}`);
  const tags = d.tags.filter((t) => t.trim()).map((t) => `#${t.trim()}`);
  if (tags.length) blocks.push(tags.join(" "));
  if (d.note.trim()) blocks.push(d.note.trim());
  const todos = d.todos.filter((t) => t.trim()).map((t) => `- [ ] ${t.trim()}`);
  if (todos.length) blocks.push(todos.join("\n"));
  return blocks.join("\n\n");
}

/** The text a dictation puts into its memo for a style; title and tags only when it stands alone. */
export function voicePolishText(result: PolishResult, style: PolishStyle, standalone: boolean): string {
  if (!result.draft || style === "verbatim") return result.raw;
  const d = result.draft;
  const rendered = renderVoicePolishDraft(standalone ? d : { ...d, title: "", tags: [] });
  return rendered.trim() ? rendered : result.raw;
}

export function readPolishStyle(storage: Pick<Storage, "getItem"> | null = safeStorage()): PolishStyle {
  try {
    return storage?.getItem(POLISH_STYLE_KEY) === "verbatim" ? "verbatim" : "note";
  } catch {
    return "note";
  }
}

export function writePolishStyle(style: PolishStyle, storage: Pick<Storage, "setItem"> | null = safeStorage()): void {
  try {
    storage?.setItem(POLISH_STYLE_KEY, style);
  } catch {
    // a full or refused storage only loses the preference
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The voice note's polish: only the tidied note counts; a stream without "done" is no result. */
export async function polishForCapture(text: string, signal: AbortSignal): Promise<{ done: boolean; note: string }> {
  let note: string | null = null;
  await polishVoiceTranscript({ text, signal }, { onDone: (d) => (note = d.note) });
  return note === null ? { done: false, note: "" } : { done: true, note };
}
