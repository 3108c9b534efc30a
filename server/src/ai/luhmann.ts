// The fake Luhmann split and semantic index: atoms are the memo's paragraphs; a suggestion is an older memo
// with the same title ("same") or sharing a tag ("related"); the index is a per-user switch.
import { create } from "@bufbuild/protobuf";
import { MemoSchema, State } from "@quorvale/proto";
import type { App } from "../app.js";
import { extractTags } from "../content.js";
import type { MemoRow } from "../memos.js";
import { firstLine } from "./compose.js";
import { AiError } from "./reply.js";
import type { AiAnswer, AiRequest } from "./index.js";

const TITLE_CHARS = 30;

interface Atom {
  title: string;
  body: string;
  tags: string[];
}

function own(app: App, r: AiRequest): MemoRow {
  const o = typeof r.body === "object" && r.body !== null ? (r.body as Record<string, unknown>) : {};
  const uid = typeof o.memoUid === "string" ? o.memoUid : "";
  const row = uid ? app.memos.row(uid) : undefined;
  if (!row || row.creator_id !== r.caller.userId) throw new AiError(404, "not_found", `memo not found: ${uid}`);
  if (row.article) throw new AiError(422, "ai_luhmann_is_article", "articles can't be split");
  return row;
}

function atomsOf(content: string): Atom[] {
  const body = content.replace(/^---\n[\s\S]*?\n---\n/, "");
  return body
    .split(/\n[ \t]*\n/)
    .map((p) => p.trim())
    .filter((p) => p.replace(/(^|\s)#[^\s#]+/g, "").trim() !== "")
    .map((p) => {
      const title = firstLine(p).replace(/(^|\s)#[^\s#]+/g, "").trim().slice(0, TITLE_CHARS);
      return { title, body: p, tags: extractTags(p) };
    });
}

function atomList(body: unknown): Atom[] {
  const list = typeof body === "object" && body !== null ? (body as Record<string, unknown>).atoms : undefined;
  if (!Array.isArray(list)) throw new AiError(400, "invalid_argument", "atoms are required");
  return list.map((a) => {
    const o = typeof a === "object" && a !== null ? (a as Record<string, unknown>) : {};
    return {
      ...o,
      title: typeof o.title === "string" ? o.title : "",
      body: typeof o.body === "string" ? o.body : "",
      tags: Array.isArray(o.tags) ? o.tags.filter((t): t is string => typeof t === "string") : [],
    };
  });
}

function preview(app: App, r: AiRequest): AiAnswer {
  const atoms = atomsOf(own(app, r).content);
  if (atoms.length < 2) return { json: { atoms: [], partial: false, reason: "This note holds a single idea." } };
  return { json: { atoms, partial: false } };
}

function suggest(app: App, r: AiRequest): AiAnswer {
  const source = own(app, r);
  const others = (app.db.prepare("SELECT * FROM memo WHERE creator_id = ? AND state = 'NORMAL' AND uid <> ? ORDER BY id").all(r.caller.userId, source.uid) as MemoRow[]).map(
    (m) => ({ m, title: firstLine(m.content).toLowerCase(), tags: new Set(extractTags(m.content)) }),
  );
  const suggestions = atomList(r.body).map((atom) => {
    const same = others.find((o) => o.title !== "" && o.title === atom.title.trim().toLowerCase());
    if (same) return { type: "same", memoUid: same.m.uid, snippet: same.m.snippet };
    const related = others.find((o) => atom.tags.some((t) => o.tags.has(t)));
    return related ? { type: "related", memoUid: related.m.uid, snippet: related.m.snippet } : null;
  });
  return { json: { suggestions } };
}

function commit(app: App, r: AiRequest): AiAnswer {
  const source = own(app, r);
  const atoms = atomList(r.body) as (Atom & { relatedUid?: unknown })[];
  const disposition = (r.body as Record<string, unknown>).disposition ?? "keep";
  if (!["keep", "archive", "delete"].includes(String(disposition))) throw new AiError(400, "invalid_argument", "disposition is keep, archive or delete");
  const createdNames = atoms.map((a) => {
    const link = typeof a.relatedUid === "string" && a.relatedUid ? `\n\n[[memo:${a.relatedUid}]]` : "";
    const tags = a.tags.filter((t) => !a.body.includes(`#${t}`)).map((t) => `#${t}`);
    const content = `${a.body}${tags.length ? `\n\n${tags.join(" ")}` : ""}${link}`;
    const created = app.memos.createMemo(r.caller, create(MemoSchema, { content }), "");
    // Cards a split made are marked as such: menus offer no split of them.
    app.db.prepare("UPDATE memo SET source = 'luhmann_split' WHERE uid = ?").run(created.name.slice("memos/".length));
    return created.name;
  });
  const name = `memos/${source.uid}`;
  if (disposition === "archive") app.memos.updateMemo(r.caller, create(MemoSchema, { name, state: State.ARCHIVED }), ["state"], null);
  if (disposition === "delete") app.memos.deleteMemo(r.caller, name);
  return { json: { createdNames } };
}

/** Per server and user: whether the semantic index is on. */
const indexOn = new WeakMap<App, Set<number>>();

function indexStatus(app: App, r: AiRequest): AiAnswer {
  let on = indexOn.get(app);
  if (!on) indexOn.set(app, (on = new Set()));
  if (r.method === "POST") {
    const enabled = (r.body as Record<string, unknown> | null)?.enabled;
    if (typeof enabled !== "boolean") throw new AiError(400, "invalid_argument", "enabled must be true or false");
    if (enabled) on.add(r.caller.userId);
    else on.delete(r.caller.userId);
  }
  const total = (app.db.prepare("SELECT COUNT(*) AS n FROM memo WHERE creator_id = ? AND state = 'NORMAL'").get(r.caller.userId) as { n: number }).n;
  const enabled = on.has(r.caller.userId);
  return { json: { available: true, enabled, indexed: enabled ? total : 0, total } };
}

export const luhmannRoutes: [string, (app: App, r: AiRequest) => AiAnswer][] = [
  ["POST /api/v1/luhmann-split/preview", preview],
  ["POST /api/v1/luhmann-split/suggest", suggest],
  ["POST /api/v1/luhmann-split/commit", commit],
  ["GET /api/v1/semantic-index", indexStatus],
  ["POST /api/v1/semantic-index", indexStatus],
];
