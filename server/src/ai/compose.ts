// The fake compose service: a paper opened from a card remembers its source; its materials are the source's
// linked memos and memos sharing a tag with it (at most 30); draft and assist stream answers made of the
// selection and the picked memos' first lines.
import { create } from "@bufbuild/protobuf";
import { MemoSchema } from "@quorvale/proto";
import type { App } from "../app.js";
import type { MemoRow } from "../memos.js";
import { AiError, type StreamEvent } from "./reply.js";
import type { AiAnswer, AiRequest } from "./index.js";

const MAX_MATERIALS = 30;
const DELTA_CHARS = 8;

/** Draft uid → its source uid, per server. */
const sources = new WeakMap<App, Map<string, string>>();
function sourceMap(app: App): Map<string, string> {
  let m = sources.get(app);
  if (!m) sources.set(app, (m = new Map()));
  return m;
}

function field(body: unknown, name: string): unknown {
  return typeof body === "object" && body !== null ? (body as Record<string, unknown>)[name] : undefined;
}

function text(body: unknown, name: string): string {
  const v = field(body, name);
  if (typeof v !== "string" || !v) throw new AiError(400, "invalid_argument", `${name} is required`);
  return v;
}

function uids(body: unknown, name: string): string[] {
  const v = field(body, name);
  return Array.isArray(v) ? v.filter((u): u is string => typeof u === "string") : [];
}

/** The memo the caller owns and that is not deleted, else "not found". */
function own(app: App, r: AiRequest, uid: string): MemoRow {
  const row = app.memos.row(uid);
  if (!row || row.creator_id !== r.caller.userId || row.state === "DELETED") throw new AiError(404, "not_found", `memo not found: ${uid}`);
  return row;
}

/** The first non-blank line without heading marks. */
export function firstLine(content: string): string {
  const line = content.split("\n").find((l) => l.trim() !== "") ?? "";
  return line.replace(/^\s{0,3}#{1,6}\s+/, "").trim();
}

function streamOf(text: string, done: unknown): StreamEvent[] {
  const events: StreamEvent[] = [];
  for (let i = 0; i < text.length; i += DELTA_CHARS) events.push({ event: "delta", data: { text: text.slice(i, i + DELTA_CHARS) } });
  events.push({ event: "done", data: done });
  return events;
}

function picked(app: App, r: AiRequest, list: string[]): MemoRow[] {
  return list.map((u) => app.memos.row(u)).filter((row): row is MemoRow => !!row && row.creator_id === r.caller.userId && row.state === "NORMAL");
}

function openDraft(app: App, r: AiRequest): AiAnswer {
  const source = own(app, r, text(r.body, "sourceUid"));
  const memo = app.memos.createMemo(r.caller, create(MemoSchema, { content: `# ${firstLine(source.content) || "Draft"}\n\n` }), "");
  const uid = memo.name.slice("memos/".length);
  sourceMap(app).set(uid, source.uid);
  return { json: { name: memo.name, uid, content: memo.content } };
}

function materials(app: App, r: AiRequest): AiAnswer {
  const draft = r.query.get("memoUid") ?? "";
  own(app, r, draft);
  const sourceUid = sourceMap(app).get(draft);
  const source = sourceUid ? app.memos.row(sourceUid) : undefined;
  if (!source || source.state === "DELETED") return { json: { sourceUid: "", sourceTitle: "", sourceIsCollection: false, materials: [] } };
  const out: { uid: string; via: string; label: string }[] = [];
  const seen = new Set([draft, source.uid]);
  const add = (uid: string, via: string, label: string) => {
    if (seen.has(uid) || out.length >= MAX_MATERIALS) return;
    const row = app.memos.row(uid);
    if (!row || row.creator_id !== r.caller.userId || row.state !== "NORMAL") return;
    seen.add(uid);
    out.push({ uid, via, label });
  };
  const linked = app.db
    .prepare(
      `SELECT related_uid AS uid FROM memo_relation WHERE memo_uid = ? UNION SELECT memo_uid AS uid FROM memo_relation WHERE related_uid = ? ORDER BY uid`,
    )
    .all(source.uid, source.uid) as { uid: string }[];
  for (const l of linked) add(l.uid, "link", "");
  const sameTag = app.db
    .prepare(
      `SELECT m.uid AS uid, t.tag AS tag FROM memo_tag t JOIN memo m ON m.id = t.memo_id
       WHERE t.tag IN (SELECT tag FROM memo_tag WHERE memo_id = ?) AND m.creator_id = ? ORDER BY m.create_time, m.id`,
    )
    .all(source.id, r.caller.userId) as { uid: string; tag: string }[];
  for (const s of sameTag) add(s.uid, "tag", `#${s.tag}`);
  return {
    json: { sourceUid: source.uid, sourceTitle: firstLine(source.content), sourceIsCollection: source.collection === 1, materials: out },
  };
}

function draft(app: App, r: AiRequest): AiAnswer {
  own(app, r, text(r.body, "memoUid"));
  const rows = picked(app, r, uids(r.body, "materialUids"));
  const content = rows.map((m) => firstLine(m.content)).join("\n\n");
  return { events: streamOf(content, { content, uncitedParagraphs: [], downgradedQuotes: 0 }) };
}

const ACTIONS = new Set(["expand", "rephrase", "counter", "cite"]);

function assist(app: App, r: AiRequest): AiAnswer {
  const action = text(r.body, "action");
  if (!ACTIONS.has(action)) throw new AiError(400, "invalid_argument", `unknown action ${action}`);
  const selection = text(r.body, "selection");
  const rows = picked(app, r, uids(r.body, "materialUids"));
  if (action !== "rephrase" && rows.length === 0) throw new AiError(422, "no_materials", "pick materials first");
  const lines = rows.map((m) => firstLine(m.content)).filter((l) => l !== "");
  const answer =
    action === "rephrase"
      ? `In other words: ${selection.trim()}`
      : action === "counter"
        ? lines.join("\n")
        : action === "expand"
          ? ` ${lines.join(" ")}`
          : lines.length > 0
            ? ` (${lines.join("; ")})`
            : "";
  return { events: streamOf(answer, { text: answer, citedUids: action === "rephrase" ? [] : rows.map((m) => m.uid), empty: answer.trim() === "" }) };
}

function outline(app: App, r: AiRequest): AiAnswer {
  const paper = own(app, r, text(r.body, "memoUid"));
  const m = materials(app, { ...r, query: new URLSearchParams({ memoUid: paper.uid }) }) as { json: { materials: { uid: string }[] } };
  const rows = picked(app, r, m.json.materials.map((x) => x.uid));
  if (rows.length < 2) return { json: { have: rows.length, need: 2, gaps: [], directions: [] }, status: 422 };
  return { json: { sections: rows.map((row) => ({ title: firstLine(row.content), materialUids: [row.uid] })), materials: rows.map((row) => ({ uid: row.uid, images: [] })) } };
}

function commit(app: App, r: AiRequest): AiAnswer {
  const paper = own(app, r, text(r.body, "memoUid"));
  const title = String(field(r.body, "title") ?? "");
  const content = `# ${title}\n\n${String(field(r.body, "content") ?? "")}`;
  if (Buffer.byteLength(content) > 1 << 20) throw new AiError(422, "ai_article_too_long", "article too long");
  const memo = app.memos.updateMemo(r.caller, create(MemoSchema, { name: `memos/${paper.uid}`, content }), ["content"], null);
  return { json: { name: memo.name } };
}

export const composeRoutes: [string, (app: App, r: AiRequest) => AiAnswer][] = [
  ["POST /api/v1/compose/drafts", openDraft],
  ["GET /api/v1/compose/materials", materials],
  ["POST /api/v1/compose/draft", draft],
  ["POST /api/v1/compose/assist", assist],
  ["POST /api/v1/compose/outline", outline],
  ["POST /api/v1/compose/commit", commit],
];
