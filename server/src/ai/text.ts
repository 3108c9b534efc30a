// Tag recommendation and text polish, built from the input alone so that tests can predict them.
import type { Db } from "../db.js";
import { extractTags, maskCode } from "../content.js";
import { AiError } from "./reply.js";

const MAX_TEXT = 20_000;

function textField(body: unknown, name: string): string {
  const o = typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  const v = o[name];
  if (typeof v !== "string") throw new AiError(400, "invalid_argument", `${name} is required`);
  return v;
}

/** Words a tag could be made of: Latin words of four letters or more, runs of two to four Chinese characters. */
function words(text: string): string[] {
  return [...maskCode(text).replace(/(^|\s)#[^\s#]+/g, " ").matchAll(/[A-Za-z][A-Za-z-]{3,}|[\u4e00-\u9fff]{2,4}/g)].map((m) => m[0]);
}

/**
 * {content} → {tags, existingTags, newTags}: the user's tags named in the content (not those it already
 * carries as hashtags), then up to three of its longest words as new tags.
 */
export function recommendTags(db: Db, userId: number, body: unknown): Record<string, string[]> {
  const content = textField(body, "content");
  if (!content.trim()) throw new AiError(422, "ai_empty", "nothing to recommend tags for");
  const carried = new Set(extractTags(content).map((t) => t.toLowerCase()));
  const userTags = (
    db
      .prepare(`SELECT DISTINCT t.tag AS tag FROM memo_tag t JOIN memo m ON m.id = t.memo_id WHERE m.creator_id = ? AND m.state = 'NORMAL' ORDER BY t.tag`)
      .all(userId) as { tag: string }[]
  ).map((r) => r.tag);
  const lower = content.toLowerCase();
  const existingTags = userTags.filter((t) => !carried.has(t.toLowerCase()) && lower.includes(t.toLowerCase()));
  const taken = new Set([...existingTags.map((t) => t.toLowerCase()), ...userTags.map((t) => t.toLowerCase())]);
  const newTags: string[] = [];
  const candidates = [...new Set(words(content))].sort((a, b) => b.length - a.length || (a < b ? -1 : a > b ? 1 : 0));
  for (const w of candidates) {
    if (newTags.length >= 3) break;
    if (taken.has(w.toLowerCase())) continue;
    taken.add(w.toLowerCase());
    newTags.push(w);
  }
  return { tags: [...existingTags, ...newTags], existingTags, newTags };
}

/** {text} → {text}: each line trimmed, runs of spaces made one, a word said twice in a row said once. */
export function polishText(body: unknown): { text: string } {
  const text = textField(body, "text");
  if (text.length > MAX_TEXT) throw new AiError(413, "text_too_long", "text too long");
  const polished = text
    .split("\n")
    .map((l) => l.trim().replace(/[ \t]{2,}/g, " ").replace(/\b(\w+)( \1\b)+/gi, "$1"))
    .join("\n")
    .trim();
  return { text: polished };
}
