// The closed grammar of list filters the local store answers. A fragment outside it raises
// UnsupportedFilterError so the caller can ask the server instead. Fragments are parsed strictly into a
// small tree; values only ever reach SQL as bound parameters.

import { isPinnedValue, num, readPayload, readTags, isPlainObject, type MemoRow } from "./rows";
import type { SqlValue } from "./db";

export class UnsupportedFilterError extends Error {
  constructor(fragment: string) {
    super(`unsupported offline filter fragment: ${fragment}`);
    this.name = "UnsupportedFilterError";
  }
}

// The grammar's limits, the same as the server's: past them a filter is refused with a clear error
// before any SQL runs (SQLite refuses an expression chain about 1000 deep with an obscure one).
export const MAX_FILTER_TERMS = 100;
export const MAX_FILTER_LIST = 1000;
export const MAX_FILTER_NEGATIONS = 32;

/** A filter beyond the grammar's limits; unlike UnsupportedFilterError, the server refuses it too. */
export class FilterLimitError extends Error {
  constructor(what: string) {
    super(`filter too large: ${what}`);
    this.name = "FilterLimitError";
  }
}

export const FILTER_FLAGS = [
  "pinned",
  "has_link",
  "has_task_list",
  "has_incomplete_tasks",
  "has_code",
  "has_image",
  "has_audio",
  "has_relation",
  "has_reading",
  "has_article",
  "collection",
] as const;
export type FilterFlag = (typeof FILTER_FLAGS)[number];

export type FilterNode =
  | { kind: "true" }
  | { kind: "not"; inner: FilterNode }
  | { kind: "flag"; flag: FilterFlag; value: boolean }
  | { kind: "untagged" }
  | { kind: "contains"; text: string }
  | { kind: "tagIn"; items: string[] }
  | { kind: "visibilityIn"; items: string[] }
  | { kind: "uidIn"; uids: string[] }
  | { kind: "createdMonth"; value: number }
  | { kind: "createdDay"; value: number }
  | { kind: "time"; column: "create_time" | "update_time"; op: ">=" | "<"; value: number }
  | { kind: "creator"; id: string };

/** Cuts a filter at every "&&" outside double-quoted strings, parentheses and brackets. */
export function splitFilterConjuncts(filter: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let inString = false;
  let start = 0;
  for (let i = 0; i < filter.length; i++) {
    const c = filter[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
      continue;
    }
    if (c === '"') inString = true;
    else if (c === "(" || c === "[") depth++;
    else if (c === ")" || c === "]") depth--;
    else if (c === "&" && filter[i + 1] === "&" && depth === 0) {
      out.push(filter.slice(start, i).trim());
      start = i + 2;
      i++;
    }
  }
  out.push(filter.slice(start).trim());
  return out;
}

function listItems(list: string): string[] {
  const items = list.split(",");
  if (items.length > MAX_FILTER_LIST) throw new FilterLimitError(`a list of more than ${MAX_FILTER_LIST} values`);
  return items.map((item) => {
    let s = item.trim();
    if (s.startsWith('"')) s = s.slice(1);
    if (s.endsWith('"')) s = s.slice(0, -1);
    return s;
  });
}

const UID_ITEM = /^"([A-Za-z0-9](?:[A-Za-z0-9-]{0,62}[A-Za-z0-9])?)?"$/;

/** A list of memo ids, each a JSON string of the id grammar (an empty one matches nothing); else not ours. */
function uidItems(raw: string, list: string): string[] {
  if (list.trim() === "") return [];
  const items = list.split(",");
  if (items.length > MAX_FILTER_LIST) throw new FilterLimitError(`a list of more than ${MAX_FILTER_LIST} values`);
  return items.map((item) => {
    const m = UID_ITEM.exec(item.trim());
    if (!m) throw new UnsupportedFilterError(raw);
    return m[1] ?? "";
  });
}

function unescapeQuoted(body: string): string {
  return body.replace(/\\(["\\])/g, "$1");
}

const FLAG_SET = new Set<string>(FILTER_FLAGS);

export function parseFilterFragment(raw: string): FilterNode {
  let f = raw.trim();
  let negations = 0;
  while (f.startsWith("!")) {
    if (++negations > MAX_FILTER_NEGATIONS) throw new FilterLimitError(`nested more than ${MAX_FILTER_NEGATIONS} deep`);
    f = f.slice(1).trim();
  }
  let node = parseFilterTerm(raw, f);
  for (; negations > 0; negations--) node = { kind: "not", inner: node };
  return node;
}

function parseFilterTerm(raw: string, f: string): FilterNode {
  if (f === "") return { kind: "true" };
  if (FLAG_SET.has(f)) return { kind: "flag", flag: f as FilterFlag, value: true };
  let m = /^([a-z_]+)\s*==\s*(true|false)$/.exec(f);
  if (m && FLAG_SET.has(m[1])) return { kind: "flag", flag: m[1] as FilterFlag, value: m[2] === "true" };
  if (/^size\(tags\)\s*==\s*0$/.test(f)) return { kind: "untagged" };
  m = /^content\.contains\("((?:[^"\\]|\\[\s\S])*)"\)$/.exec(f);
  if (m) return { kind: "contains", text: unescapeQuoted(m[1]) };
  m = /^tag\s+in\s+\[([\s\S]*)\]$/.exec(f);
  if (m) return { kind: "tagIn", items: listItems(m[1]) };
  m = /^visibility\s+in\s+\[([\s\S]*)\]$/.exec(f);
  if (m) return { kind: "visibilityIn", items: listItems(m[1]) };
  m = /^uid\s+in\s+\[([\s\S]*)\]$/.exec(f);
  if (m) return { kind: "uidIn", uids: uidItems(raw, m[1]) };
  m = /^created_(month|day)\s*==\s*(\d{1,9})$/.exec(f);
  if (m) return { kind: m[1] === "month" ? "createdMonth" : "createdDay", value: Number(m[2]) };
  m = /^(created_ts|updated_ts)\s*(>=|<)\s*(-?\d{1,15})$/.exec(f);
  if (m) {
    return { kind: "time", column: m[1] === "created_ts" ? "create_time" : "update_time", op: m[2] as ">=" | "<", value: Number(m[3]) };
  }
  m = /^creator_id\s*==\s*(\d{1,19})$/.exec(f);
  if (m) return { kind: "creator", id: m[1] };
  throw new UnsupportedFilterError(raw);
}

export interface MatchOptions {
  /** Memo name to the MIME types of its attachments; needed by has_image and has_audio. */
  attachmentTypesByMemo?: Map<string, string[]>;
}

const MD_LINK = /\[[^\]]+\]\([^)]+\)/;
const WEB_ADDRESS = /https?:\/\//;
const TASK_LINE = /^[ \t]*(?:>[ \t]*)*[-*+][ \t]+\[([ xX])\]/gm;
const FENCE_LINE = /^```/m;
const INLINE_CODE = /`[^`\n]+`/;

function hasTaskLine(content: string, openOnly: boolean): boolean {
  TASK_LINE.lastIndex = 0;
  for (let m = TASK_LINE.exec(content); m; m = TASK_LINE.exec(content)) {
    if (!openOnly || m[1] === " ") return true;
  }
  return false;
}

function property(payload: Record<string, unknown>, key: string): boolean | undefined {
  const p = payload.property;
  if (!isPlainObject(p)) return undefined;
  const v = p[key];
  return typeof v === "boolean" ? v : undefined;
}

function present(v: unknown): boolean {
  return v !== undefined && v !== null;
}

type Row = Pick<MemoRow, "name" | "content" | "pinned" | "tags" | "payload" | "visibility" | "create_time" | "update_time" | "creator">;

function matchFlag(row: Row, flag: FilterFlag, opts: MatchOptions, payload: () => Record<string, unknown>): boolean {
  const content = typeof row.content === "string" ? row.content : "";
  switch (flag) {
    case "pinned":
      return isPinnedValue(row.pinned);
    case "has_link":
      return property(payload(), "hasLink") ?? (MD_LINK.test(content) || WEB_ADDRESS.test(content));
    case "has_task_list":
      return property(payload(), "hasTaskList") ?? hasTaskLine(content, false);
    case "has_incomplete_tasks":
      return property(payload(), "hasIncompleteTasks") ?? hasTaskLine(content, true);
    case "has_code":
      return property(payload(), "hasCode") ?? (FENCE_LINE.test(content) || INLINE_CODE.test(content));
    case "has_image":
    case "has_audio": {
      if (!opts.attachmentTypesByMemo) throw new UnsupportedFilterError(flag);
      const prefix = flag === "has_image" ? "image/" : "audio/";
      return (opts.attachmentTypesByMemo.get(row.name) ?? []).some((t) => t.startsWith(prefix));
    }
    case "has_relation": {
      const rel = payload().relations;
      return Array.isArray(rel) && rel.some((r) => isPlainObject(r) && r.type === "REFERENCE");
    }
    case "has_reading":
      return present(payload().reading);
    case "has_article":
      return present(payload().article);
    case "collection":
      return payload().collection === true;
  }
}

export function evaluateFilterNode(row: Row, node: FilterNode, opts: MatchOptions = {}): boolean {
  let parsed: Record<string, unknown> | undefined;
  const payload = () => (parsed ??= readPayload(row.payload, row.name));
  const ev = (n: FilterNode): boolean => {
    switch (n.kind) {
      case "true":
        return true;
      case "not":
        return !ev(n.inner);
      case "flag":
        return matchFlag(row, n.flag, opts, payload) === n.value;
      case "untagged":
        return readTags(row.tags, row.name).length === 0;
      case "contains":
        return typeof row.content === "string" && row.content.includes(n.text);
      case "tagIn": {
        const tags = readTags(row.tags, row.name);
        return n.items.some((item) => tags.some((t) => t === item || t.startsWith(item + "/")));
      }
      case "visibilityIn":
        return n.items.includes(String(row.visibility));
      case "uidIn":
        return n.uids.some((u) => u !== "" && row.name === `memos/${u}`);
      case "createdMonth":
        return new Date(num(row.create_time) * 1000).getMonth() + 1 === n.value;
      case "createdDay":
        return new Date(num(row.create_time) * 1000).getDate() === n.value;
      case "time": {
        const v = num(n.column === "create_time" ? row.create_time : row.update_time);
        return n.op === ">=" ? v >= n.value : v < n.value;
      }
      case "creator":
        return row.creator === `users/${n.id}`;
    }
  };
  return ev(node);
}

export function matchFilterFragment(row: Row, fragment: string, opts: MatchOptions = {}): boolean {
  return evaluateFilterNode(row, parseFilterFragment(fragment), opts);
}

export interface SqlCondition {
  sql: string;
  values: SqlValue[];
}

// The JSON type of a payload key, never NULL: 'null' for a missing key or an unreadable payload, so that
// a negated condition stays the exact complement (the in-memory reader treats bad JSON as {}).
const payloadType = (key: string) => `IFNULL(CASE WHEN json_valid(payload) THEN json_type(payload, '$.${key}') END, 'null')`;

const FLAG_SQL: Partial<Record<FilterFlag, string>> = {
  pinned: "IFNULL(pinned != 0, 0)",
  collection: `${payloadType("collection")} = 'true'`,
  has_article: `${payloadType("article")} != 'null'`,
  has_reading: `${payloadType("reading")} != 'null'`,
};

const payloadTrue = (key: string) => `${payloadType(`property.${key}`)} = 'true'`;

// Conditions every memo a flag matches must meet, so that SQL hands the evaluator only candidates: a task
// line needs its box as text, unless the memo's properties say so. The evaluator still decides.
const FLAG_PREFILTER: Partial<Record<FilterFlag, string>> = {
  has_task_list: `(${payloadTrue("hasTaskList")} OR instr(content, '[ ]') > 0 OR instr(content, '[x]') > 0 OR instr(content, '[X]') > 0)`,
  has_incomplete_tasks: `(${payloadTrue("hasIncompleteTasks")} OR instr(content, '[ ]') > 0)`,
};

const UNTAGGED_SQL =
  "(CASE WHEN json_valid(tags) AND json_type(tags) = 'array' THEN (SELECT count(*) FROM json_each(tags) WHERE type = 'text') ELSE 0 END) = 0";

/**
 * The SQL form of a parsed fragment, with the same meaning as the in-memory evaluator: a list of
 * conditions (empty: no condition), or undefined when only the evaluator can answer it.
 */
export function filterNodeToSql(node: FilterNode): SqlCondition[] | undefined {
  switch (node.kind) {
    case "true":
      return [];
    case "time":
      return [{ sql: `${node.column} ${node.op} ?`, values: [node.value] }];
    case "creator":
      return [{ sql: "creator = ?", values: [`users/${node.id}`] }];
    case "untagged":
      return [{ sql: UNTAGGED_SQL, values: [] }];
    case "contains":
      return [{ sql: "instr(content, ?) > 0", values: [node.text] }];
    case "visibilityIn":
      return [{ sql: `visibility IN (${node.items.map(() => "?").join(", ")})`, values: node.items }];
    case "uidIn": {
      const names = node.uids.filter((u) => u !== "").map((u) => `memos/${u}`);
      return [names.length ? { sql: `name IN (${names.map(() => "?").join(", ")})`, values: names } : { sql: "0", values: [] }];
    }
    case "flag": {
      const sql = FLAG_SQL[node.flag];
      if (!sql) return undefined;
      return [{ sql: node.value ? sql : `NOT (${sql})`, values: [] }];
    }
    case "not": {
      const inner = filterNodeToSql(node.inner);
      if (!inner) return undefined;
      if (inner.length === 0) return [{ sql: "0", values: [] }];
      // One pair of parentheses a level: the shell's SQLite has a fixed parser stack, which the deepest
      // negation the grammar allows would overflow with two.
      const body = inner.length === 1 ? inner[0].sql : inner.map((c) => `(${c.sql})`).join(" AND ");
      return [{ sql: `NOT (${body})`, values: inner.flatMap((c) => c.values) }];
    }
    default:
      return undefined;
  }
}

export function filterFragmentToSql(fragment: string): SqlCondition[] | undefined {
  return filterNodeToSql(parseFilterFragment(fragment));
}

const DEFAULT_LIST_TERMS = ["!collection", "!has_article"];
const DEFAULT_FILTER_WORD = /(^|[\s(!&|])(collection|has_article)($|[\s)&|=])/;

export interface ListRequestLike {
  state?: unknown;
  filter?: string;
  pageSize?: number;
  pageToken?: string;
  orderBy?: string;
  onlyCollections?: boolean;
}

export function isArchivedRequest(request: ListRequestLike): boolean {
  // State.ARCHIVED is 2; a request built from JSON may carry the name.
  return request.state === 2 || request.state === "ARCHIVED";
}

/** Ordinary lists leave collections and articles out unless the request is about them. */
export function withDefaultListFilter<T extends ListRequestLike>(request: T): T & { filter?: string } {
  const filter = request.filter ?? "";
  if (isArchivedRequest(request) || request.onlyCollections || DEFAULT_FILTER_WORD.test(filter)) return request;
  const extra = DEFAULT_LIST_TERMS.join(" && ");
  return { ...request, filter: filter.trim() ? `${filter} && ${extra}` : extra };
}

export type OrderField = "pinned" | "create_time" | "update_time" | "display_time";
const ORDER_FIELDS = new Set<string>(["pinned", "create_time", "update_time", "display_time"]);

export interface OrderTerm {
  field: string;
  desc: boolean;
}

export function parseOrder(orderBy: string | undefined): OrderTerm[] {
  const terms: OrderTerm[] = [];
  for (const part of (orderBy ?? "").split(",")) {
    const words = part.trim().split(/\s+/).filter(Boolean);
    if (words.length === 0) continue;
    terms.push({ field: words[0], desc: (words[1] ?? "").toLowerCase() !== "asc" });
  }
  return terms.length ? terms : [{ field: "display_time", desc: true }];
}

/** ORDER BY text for known fields only (never the caller's text), or undefined when a field is unknown. */
export function orderToSql(terms: OrderTerm[]): string | undefined {
  if (!terms.every((t) => ORDER_FIELDS.has(t.field))) return undefined;
  return [...terms.map((t) => `${t.field} ${t.desc ? "DESC" : "ASC"}`), "name DESC"].join(", ");
}

export function compareRowsByOrder(terms: OrderTerm[]): (a: MemoRow, b: MemoRow) => number {
  const key = (row: MemoRow, field: string): number => {
    if (field === "pinned") return num(row.pinned);
    if (field === "create_time") return num(row.create_time);
    if (field === "update_time") return num(row.update_time);
    return num(row.display_time);
  };
  return (a, b) => {
    for (const t of terms) {
      const d = key(a, t.field) - key(b, t.field);
      if (d !== 0) return t.desc ? -d : d;
    }
    return a.name < b.name ? 1 : a.name > b.name ? -1 : 0;
  };
}

/** A list's filter as parsed fragments, and the SQL of those that have one. */
export interface PlannedFilter {
  nodes: FilterNode[];
  sql: SqlCondition[];
  needsEvaluator: boolean;
}

export function planFilter(filter: string | undefined): PlannedFilter {
  const fragments = splitFilterConjuncts(filter ?? "");
  // Room for the terms of the default list filter, so that every filter the server takes is taken here.
  if (fragments.length > MAX_FILTER_TERMS + DEFAULT_LIST_TERMS.length) throw new FilterLimitError(`more than ${MAX_FILTER_TERMS} terms`);
  const nodes = fragments.map(parseFilterFragment);
  const sql: SqlCondition[] = [];
  let needsEvaluator = false;
  for (const n of nodes) {
    const c = filterNodeToSql(n);
    if (c) sql.push(...c);
    else {
      needsEvaluator = true;
      const pre = n.kind === "flag" && n.value ? FLAG_PREFILTER[n.flag] : undefined;
      if (pre) sql.push({ sql: pre, values: [] });
    }
  }
  return { nodes, sql, needsEvaluator };
}
