// Spoken instructions and spoken notes: the edit operation an instruction asks for, and a transcript
// tidied into a note in two streamed stages. Both are read off fixed patterns so tests can predict them.
import type { App } from "../app.js";
import { AiError } from "./reply.js";
import type { AiAnswer, AiRequest } from "./index.js";

const MAX_CONTENT = 20_000;
const MAX_TEXT = 20_000;

function fields(body: unknown): Record<string, unknown> {
  return typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
}

function stringField(body: unknown, name: string): string {
  const v = fields(body)[name];
  if (typeof v !== "string") throw new AiError(400, "invalid_argument", `${name} is required`);
  return v;
}

const DIGITS: Record<string, number> = { 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 };

/** "3", "三", "十二", "二十" as a number; null for anything else. */
export function numberOf(s: string): number | null {
  if (/^\d+$/.test(s)) return Number.parseInt(s, 10);
  const m = /^([一二两三四五六七八九])?(十)?([一二三四五六七八九])?$/.exec(s);
  if (!m || s === "") return null;
  const [, tens, ten, ones] = m;
  if (!ten) return tens && !ones ? DIGITS[tens]! : null;
  return (tens ? DIGITS[tens]! : 1) * 10 + (ones ? DIGITS[ones]! : 0);
}

const TRAILING = /[\s。！？!?，,、；;.]+$/u;

/**
 * {content, instruction} → one operation: "第N条…打勾" ticks task N, "取消置顶"/"置顶" set the pin, "加标签X"
 * adds a tag, "改写" rewrites the text; anything else is unresolved.
 */
export function voiceEditOp(body: unknown): Record<string, unknown> {
  const content = stringField(body, "content");
  const instruction = stringField(body, "instruction").trim();
  if (content.length > MAX_CONTENT || instruction.length > MAX_TEXT) throw new AiError(400, "text_too_long", "text too long");
  const todo = /第\s*(\d+|[一二两三四五六七八九十]+)\s*(?:条|个|项).*(?:打勾|勾选|勾上)/u.exec(instruction);
  if (todo) {
    const index = numberOf(todo[1]!);
    if (index !== null) return { op: "toggle_todo", index };
  }
  if (instruction.includes("取消置顶")) return { op: "toggle_pin", value: false };
  if (instruction.includes("置顶")) return { op: "toggle_pin", value: true };
  const tag = /加(?:个|一个)?标签\s*[#＃]?(.+)$/u.exec(instruction);
  if (tag) {
    const name = tag[1]!.replace(TRAILING, "").trim();
    if (name) return { op: "add_tag", name };
  }
  if (instruction.includes("改写")) return { op: "rewrite", content: rewrite(content) };
  return { op: "unresolved" };
}

/** Each line trimmed, runs of spaces made one, a line said twice in a row said once. */
function rewrite(content: string): string {
  const out: string[] = [];
  for (const raw of content.split("\n")) {
    const line = raw.trim().replace(/[ \t]{2,}/g, " ");
    if (line && out[out.length - 1] === line) continue;
    out.push(line);
  }
  return out.join("\n").trim();
}

const FILLERS = /(?:嗯+|呃+|啊+|额+|那个|就是说|然后呢|\bu+m+\b|\bu+h+\b)/giu;
const CLAUSE = /[，。！？；,.!?;\n]+/u;

/**
 * {text} → "stage1" with the tags and todo items asked for ("标签X", "待办X" clauses), then "done" with the
 * rest as the note (fillers dropped), its first clause as the title, the "#X" words as inferred tags and
 * "记得X" clauses as inferred todo items.
 */
export function voicePolishEvents(body: unknown): { event: string; data: unknown }[] {
  const text = stringField(body, "text");
  if (text.length > MAX_TEXT) throw new AiError(400, "text_too_long", "text too long");
  if (!text.trim()) throw new AiError(400, "ai_empty", "nothing to polish");
  const commandTags: { name: string }[] = [];
  const commandTodos: string[] = [];
  const inferredTodos: string[] = [];
  const kept: string[] = [];
  for (const piece of text.split(CLAUSE)) {
    const clause = piece.replace(FILLERS, "").replace(/\s{2,}/g, " ").trim();
    if (!clause) continue;
    const tag = /^标签\s*[是:：]?\s*[#＃]?(.+)$/u.exec(clause);
    if (tag) {
      commandTags.push({ name: tag[1]!.trim() });
      continue;
    }
    const todo = /^待办\s*[是:：]?\s*(.+)$/u.exec(clause);
    if (todo) {
      commandTodos.push(todo[1]!.trim());
      continue;
    }
    const remember = /^记得\s*(.+)$/u.exec(clause);
    if (remember) inferredTodos.push(remember[1]!);
    kept.push(clause);
  }
  const inferredTags = [...new Set([...text.matchAll(/[#＃]([^\s#＃，。！？,.!?；;]+)/gu)].map((m) => m[1]!))].map((name) => ({ name }));
  const clauses = kept.map((c) => c.replace(/[#＃][^\s#＃，。！？,.!?；;]+/gu, "").replace(/\s{2,}/g, " ").trim()).filter(Boolean);
  const note = clauses.length ? `${clauses.join("，")}。` : "";
  const title = clauses[0] ?? "";
  return [
    { event: "stage1", data: { commandTags, commandTodos } },
    { event: "done", data: { title, note, inferredTags, inferredTodos } },
  ];
}

export const voiceEditRoutes: [string, (app: App, r: AiRequest) => AiAnswer][] = [
  ["POST /api/v1/ai/voice/edit", (_app, r) => ({ json: voiceEditOp(r.body) })],
  ["POST /api/v1/ai/voice/polish", (_app, r) => ({ events: voicePolishEvents(r.body) })],
];
