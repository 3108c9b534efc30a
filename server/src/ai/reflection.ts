// The review's AI question: a question about one of the caller's memos, built from its text.
import type { App } from "../app.js";
import { AiError } from "./reply.js";

export function reviewReflection(app: App, userId: number, body: unknown): { question: string } {
  const uid = (body as { memoUid?: unknown } | null)?.memoUid;
  if (typeof uid !== "string" || !/^[A-Za-z0-9-]{1,64}$/.test(uid)) throw new AiError(400, "invalid_argument", "memoUid is required");
  const row = app.db.prepare("SELECT content FROM memo WHERE uid = ? AND creator_id = ?").get(uid, userId) as { content: string } | undefined;
  if (!row) throw new AiError(404, "not_found", "memo not found");
  const first = row.content.split("\n").map((l) => l.replace(/^[#>*\-\s]+/, "").trim()).find((l) => l !== "") ?? "";
  const subject = Array.from(first).slice(0, 24).join("");
  return { question: subject ? `关于「${subject}」，现在的你会怎么看？` : "这条笔记现在对你意味着什么？" };
}
