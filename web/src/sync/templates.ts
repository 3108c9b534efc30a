// Templates offline: a cached copy of the user's whole template set in `sync_state`, every change applied to
// it at once and queued with the revision it was based on; the sync cycle sends the queue in order, refreshes
// the copy when the queue is empty, and turns a revision conflict into a flagged copy and a toast whose
// action lays the queue again on top of the server's state.

import type { ListTemplatesResponse, Template } from "@quorvale/proto";
import { env as storeEnv, getSyncState, isLocalMirrorEnabled, isOnline, setSyncState, syncStateKey } from "../store";
import { syncEnv } from "./env";
import { Code, connectCode, isNotFound } from "./errors";

export interface TemplateCacheEntry {
  name: string;
  title: string;
  content: string;
  order: number;
  aiSpec: string;
}

export interface DefaultBinding {
  scenario: string;
  templateId: string;
}

export interface TemplateCache {
  templates: TemplateCacheEntry[];
  hiddenBuiltinIds: string[];
  defaultTemplates: DefaultBinding[];
  /** Decimal text of a 64-bit integer. */
  revision: string;
  conflict: boolean;
}

export type TemplateOpKind = "create" | "update" | "delete" | "settings";

export interface TemplateOp {
  kind: TemplateOpKind;
  id: string;
  expectedRevision: string;
  templateId?: string;
  name?: string;
  title?: string;
  content?: string;
  order?: number;
  aiSpec?: string;
  hiddenBuiltinIds?: string[];
  defaultTemplate?: DefaultBinding;
}

export type NewTemplateOp = Omit<TemplateOp, "id" | "expectedRevision">;

export interface TemplatesSnapshot {
  cache: TemplateCache;
  pending: TemplateOp[];
  pendingNames: string[];
}

export interface TemplateSyncOutcome {
  pushed: number;
  changed: boolean;
  conflict: boolean;
  newlyConflicted: boolean;
  /** The cache was already in conflict when this page ran its first template sync: tell the user again. */
  remindConflict: boolean;
}

const BUILTIN_PREFIX = "builtin:";
const KINDS: readonly string[] = ["create", "update", "delete", "settings"];

export function emptyTemplateCache(): TemplateCache {
  return { templates: [], hiddenBuiltinIds: [], defaultTemplates: [], revision: "0", conflict: false };
}

const isText = (v: unknown): v is string => typeof v === "string";
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const arrayOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The stored cache text as far as it is well formed; null for no cache. */
export function readTemplateCache(text: string | null | undefined): TemplateCache | null {
  if (!text) return null;
  const raw = parseJson(text);
  if (!isObject(raw)) return null;
  return {
    templates: arrayOf(raw.templates)
      .filter((t): t is Record<string, unknown> => isObject(t) && isText(t.name) && isText(t.title) && isText(t.content))
      .map((t) => ({
        name: t.name as string,
        title: t.title as string,
        content: t.content as string,
        order: typeof t.order === "number" && Number.isFinite(t.order) ? t.order : 0,
        aiSpec: isText(t.aiSpec) ? t.aiSpec : "",
      })),
    hiddenBuiltinIds: arrayOf(raw.hiddenBuiltinIds).filter(isText),
    defaultTemplates: arrayOf(raw.defaultTemplates)
      .filter((d): d is Record<string, unknown> => isObject(d) && isText(d.scenario) && isText(d.templateId) && d.templateId !== "")
      .map((d) => ({ scenario: d.scenario as string, templateId: d.templateId as string })),
    revision: isText(raw.revision) && /^\d+$/.test(raw.revision) ? raw.revision : "0",
    conflict: raw.conflict === true,
  };
}

/** The stored queue text as far as it is well formed; anything unreadable is an empty queue. */
export function readTemplateQueue(text: string | null | undefined): TemplateOp[] {
  if (!text) return [];
  const raw = parseJson(text);
  if (!Array.isArray(raw)) return [];
  return raw.filter(
    (op): op is TemplateOp => isObject(op) && isText(op.id) && isText(op.kind) && KINDS.includes(op.kind) && isText(op.expectedRevision),
  );
}

/** Revisions are 64-bit integers kept as decimal text. */
export function addRevision(revision: string, n: number | bigint): string {
  const base = /^\d+$/.test(revision) ? BigInt(revision) : 0n;
  return BigInt.asIntN(64, base + BigInt(n)).toString();
}

/** One operation laid over a cache; the same rule offline and when the queue is laid over a server list. */
export function applyTemplateOp(cache: TemplateCache, op: TemplateOp | NewTemplateOp): TemplateCache {
  const next: TemplateCache = {
    ...cache,
    templates: [...cache.templates],
    hiddenBuiltinIds: [...cache.hiddenBuiltinIds],
    defaultTemplates: [...cache.defaultTemplates],
  };
  switch (op.kind) {
    case "settings": {
      next.hiddenBuiltinIds = [...(op.hiddenBuiltinIds ?? [])];
      const binding = op.defaultTemplate;
      if (binding) {
        next.defaultTemplates = bindDefault(next.defaultTemplates, binding);
        if (binding.templateId.startsWith(BUILTIN_PREFIX)) {
          const id = binding.templateId.slice(BUILTIN_PREFIX.length);
          next.hiddenBuiltinIds = next.hiddenBuiltinIds.filter((h) => h !== id);
        }
      }
      return next;
    }
    case "delete":
      next.templates = next.templates.filter((t) => t.name !== op.name);
      next.defaultTemplates = next.defaultTemplates.filter((d) => d.templateId !== op.name);
      return next;
    case "create":
    case "update": {
      const name = op.name ?? "";
      const at = next.templates.findIndex((t) => t.name === name);
      const existing = at >= 0 ? next.templates[at] : undefined;
      const entry: TemplateCacheEntry = {
        name,
        title: op.title ?? "",
        content: op.content ?? "",
        order: op.order ?? 0,
        aiSpec: op.aiSpec ?? existing?.aiSpec ?? "",
      };
      if (!existing) next.templates.push(entry);
      else next.templates[at] = { ...entry, order: entry.order === 0 ? existing.order : entry.order };
      return next;
    }
  }
}

/** The bindings with one binding set: replaced by scenario, removed for an empty id, else appended. */
export function bindDefault(bindings: DefaultBinding[], binding: DefaultBinding): DefaultBinding[] {
  const has = bindings.some((d) => d.scenario === binding.scenario);
  if (binding.templateId === "") return bindings.filter((d) => d.scenario !== binding.scenario);
  if (has) return bindings.map((d) => (d.scenario === binding.scenario ? { ...binding } : d));
  return [...bindings, { ...binding }];
}

export function cacheFromListResponse(res: Pick<ListTemplatesResponse, "templates" | "revision" | "hiddenBuiltinIds" | "defaultTemplates">): TemplateCache {
  return {
    templates: res.templates.map((t) => ({ name: t.name, title: t.title, content: t.content, order: t.order, aiSpec: t.aiSpec })),
    hiddenBuiltinIds: [...res.hiddenBuiltinIds],
    defaultTemplates: res.defaultTemplates.map((d) => ({ scenario: d.scenario, templateId: d.templateId })),
    revision: BigInt(res.revision).toString(),
    conflict: false,
  };
}

/** A random UUID, or where the web view has none, the time in base 36 and 8 random base-36 characters. */
export function newTemplateOpId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  let tail = "";
  for (let i = 0; i < 8; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return `${Date.now().toString(36)}-${tail}`;
}

// ---- storage ----

const cacheKey = (user: string) => syncStateKey("templates_cache", user);
const queueKey = (user: string) => syncStateKey("templates_pending", user);

export async function loadTemplateCache(user: string): Promise<TemplateCache | null> {
  return readTemplateCache(await getSyncState(cacheKey(user)));
}

export async function loadTemplateQueue(user: string): Promise<TemplateOp[]> {
  return readTemplateQueue(await getSyncState(queueKey(user)));
}

export async function saveTemplatesCache(user: string, cache: TemplateCache): Promise<void> {
  await setSyncState(cacheKey(user), JSON.stringify(cache));
}

async function saveQueue(user: string, queue: TemplateOp[]): Promise<void> {
  await setSyncState(queueKey(user), JSON.stringify(queue));
}

function requestSync(delayMs: number): void {
  try {
    storeEnv.scheduleSync(delayMs);
  } catch (e) {
    syncEnv.warn("[sync] 触发同步失败", e);
  }
}

/** Names of queued creates and updates (the picker marks them "Not synced"). */
export function pendingTemplateNames(queue: TemplateOp[]): string[] {
  const names = new Set<string>();
  for (const op of queue) if ((op.kind === "create" || op.kind === "update") && op.name) names.add(op.name);
  return [...names];
}

export async function getTemplatesSnapshot(user: string): Promise<TemplatesSnapshot | null> {
  const cache = await loadTemplateCache(user);
  if (!cache) return null;
  const pending = await loadTemplateQueue(user);
  return { cache, pending, pendingNames: pendingTemplateNames(pending) };
}

// ---- queueing ----

export async function enqueueTemplateOp(user: string, op: NewTemplateOp): Promise<TemplateCache> {
  const cache = (await loadTemplateCache(user)) ?? emptyTemplateCache();
  const queue = await loadTemplateQueue(user);
  const stamped: TemplateOp = { ...op, id: newTemplateOpId(), expectedRevision: cache.revision };
  const next = { ...applyTemplateOp(cache, stamped), revision: addRevision(cache.revision, 1) };
  await saveTemplatesCache(user, next);
  await saveQueue(user, [...queue, stamped]);
  requestSync(800);
  return next;
}

export interface OfflineTemplateFields {
  name?: string;
  title: string;
  content: string;
  order?: number;
  aiSpec?: string;
}

export interface SavedTemplate {
  name: string;
  title: string;
  content: string;
  order: number;
  aiSpec: string;
  version: bigint;
}

export async function saveTemplateOffline(user: string, fields: OfflineTemplateFields): Promise<SavedTemplate> {
  const cache = (await loadTemplateCache(user)) ?? emptyTemplateCache();
  let entry: TemplateCacheEntry;
  if (fields.name) {
    const cached = cache.templates.find((t) => t.name === fields.name);
    entry = {
      name: fields.name,
      title: fields.title,
      content: fields.content,
      order: fields.order ?? cached?.order ?? 0,
      aiSpec: fields.aiSpec ?? cached?.aiSpec ?? "",
    };
    await enqueueTemplateOp(user, { kind: "update", ...entry });
  } else {
    const id = newTemplateOpId();
    const largest = cache.templates.reduce((m, t) => Math.max(m, t.order), 0);
    entry = {
      name: `${user}/templates/${id}`,
      title: fields.title,
      content: fields.content,
      order: fields.order ?? (cache.templates.length ? largest + 1 : 1),
      aiSpec: fields.aiSpec ?? "",
    };
    await enqueueTemplateOp(user, { kind: "create", templateId: id, ...entry });
  }
  return { ...entry, version: 1n };
}

export async function deleteTemplateOffline(user: string, name: string): Promise<void> {
  await enqueueTemplateOp(user, { kind: "delete", name });
}

export async function updateTemplateSettingsOffline(user: string, hiddenBuiltinIds: string[], defaultTemplate?: DefaultBinding): Promise<void> {
  await enqueueTemplateOp(user, {
    kind: "settings",
    hiddenBuiltinIds: [...hiddenBuiltinIds],
    ...(defaultTemplate ? { defaultTemplate: { ...defaultTemplate } } : {}),
  });
}

// ---- the cycle's phase ----

function templateFields(op: TemplateOp, name: string): Pick<Template, "name" | "title" | "content" | "order" | "aiSpec"> {
  return { name, title: op.title ?? "", content: op.content ?? "", order: op.order ?? 0, aiSpec: op.aiSpec ?? "" };
}

async function sendTemplateOp(user: string, op: TemplateOp): Promise<void> {
  const client = syncEnv.templateClient;
  const expectedRevision = BigInt.asIntN(64, BigInt(op.expectedRevision));
  switch (op.kind) {
    case "create":
      try {
        await client.upsertTemplate({ parent: user, template: templateFields(op, ""), templateId: op.templateId ?? "", expectedRevision });
      } catch (e) {
        // The server already holds this id: an earlier send got through and only its answer was lost. Send
        // the same fields again as an update of that template, so nothing is doubled or left stuck.
        if (connectCode(e) !== Code.AlreadyExists || !op.name) throw e;
        await client.upsertTemplate({ parent: user, template: templateFields(op, op.name), expectedRevision });
      }
      return;
    case "update":
      await client.upsertTemplate({ parent: user, template: templateFields(op, op.name ?? ""), expectedRevision });
      return;
    case "delete":
      await client.deleteTemplate({ name: op.name ?? "", expectedRevision });
      return;
    case "settings":
      await client.updateTemplateSettings({
        parent: user,
        settings: { hiddenBuiltinIds: op.hiddenBuiltinIds ?? [], ...(op.defaultTemplate ? { defaultFor: op.defaultTemplate } : {}) },
        expectedRevision,
      });
      return;
  }
}

async function removeFromQueue(user: string, id: string): Promise<void> {
  const queue = await loadTemplateQueue(user);
  await saveQueue(
    user,
    queue.filter((op) => op.id !== id),
  );
}

function replay(base: TemplateCache, ops: TemplateOp[], revision: bigint): TemplateCache {
  const cache = ops.reduce(applyTemplateOp, base);
  return { ...cache, revision: addRevision(revision.toString(), ops.length) };
}

export async function markTemplatesConflicted(user: string): Promise<void> {
  const answer = await syncEnv.templateClient.listTemplates({ parent: user });
  const queue = await loadTemplateQueue(user);
  await saveTemplatesCache(user, { ...replay(cacheFromListResponse(answer), queue, answer.revision), conflict: true });
}

export interface PushOutcome {
  pushed: number;
  failed: number;
  conflict: boolean;
  newlyConflicted: boolean;
}

export async function pushTemplateOps(user: string): Promise<PushOutcome> {
  const out: PushOutcome = { pushed: 0, failed: 0, conflict: false, newlyConflicted: false };
  const cache = await loadTemplateCache(user);
  if (cache?.conflict) return { ...out, conflict: true };
  const queue = await loadTemplateQueue(user);
  if (queue.length === 0) return out;
  for (const op of queue) {
    try {
      await sendTemplateOp(user, op);
    } catch (e) {
      if (connectCode(e) === Code.Aborted) {
        await markTemplatesConflicted(user);
        return { ...out, conflict: true, newlyConflicted: true };
      }
      if ((op.kind === "update" || op.kind === "delete") && isNotFound(e)) {
        syncEnv.warn("[sync] 模板已在服务端删除，丢弃本地待推操作", op.name);
        await removeFromQueue(user, op.id);
        out.pushed++;
        continue;
      }
      syncEnv.warn("[sync] 模板推送失败，下一轮重试", e);
      return { ...out, failed: 1 };
    }
    await removeFromQueue(user, op.id);
    out.pushed++;
  }
  const stored = await loadTemplateCache(user);
  if (stored?.conflict) await saveTemplatesCache(user, { ...stored, conflict: false });
  return out;
}

export async function refreshTemplateCache(user: string): Promise<{ changed: boolean }> {
  if ((await loadTemplateQueue(user)).length > 0) return { changed: false };
  const old = await loadTemplateCache(user);
  const answer = await syncEnv.templateClient.listTemplates({ parent: user });
  const next = cacheFromListResponse(answer);
  // Something queued during the request is newer than this list: keep the cache it was applied to.
  if ((await loadTemplateQueue(user)).length > 0) return { changed: false };
  await saveTemplatesCache(user, next);
  return { changed: !old || old.revision !== next.revision };
}

// Users for whom this page has already told about a conflicted cache; a page that starts with one (after a
// restart) tells once more, else "Sync mine" would be out of reach for good.
const told = new Set<string>();

export async function syncTemplates(user: string): Promise<TemplateSyncOutcome> {
  const none: TemplateSyncOutcome = { pushed: 0, changed: false, conflict: false, newlyConflicted: false, remindConflict: false };
  if (!isLocalMirrorEnabled() || !isOnline() || !user) return none;
  const push = await pushTemplateOps(user);
  const refresh = await refreshTemplateCache(user);
  const remindConflict = push.conflict && !push.newlyConflicted && !told.has(user);
  if (push.newlyConflicted || remindConflict) told.add(user);
  if (!push.conflict) told.delete(user);
  return {
    pushed: push.pushed,
    changed: push.pushed > 0 || refresh.changed || push.newlyConflicted,
    conflict: push.conflict,
    newlyConflicted: push.newlyConflicted,
    remindConflict,
  };
}

/** Lays the queued operations again on top of the server's current list and syncs at once. */
export async function rebaseTemplateOps(user: string): Promise<void> {
  const answer = await syncEnv.templateClient.listTemplates({ parent: user });
  const base = BigInt(answer.revision);
  const queue = (await loadTemplateQueue(user)).map((op, i) => ({ ...op, expectedRevision: (base + BigInt(i)).toString() }));
  await saveTemplatesCache(user, replay(cacheFromListResponse(answer), queue, base));
  await saveQueue(user, queue);
  requestSync(0);
  syncEnv.invalidate(["templates", "list"]);
}

export function showTemplateConflictToast(user: string): void {
  syncEnv.invalidate(["templates", "list"]);
  syncEnv.toast("neutral", "template.sync.conflict", undefined, {
    labelKey: "template.sync.retry",
    run: () => {
      rebaseTemplateOps(user).catch((e: unknown) => syncEnv.warn("[sync] 模板冲突重试失败", e));
    },
  });
}

/** Forgets what this page has told (tests of one module graph that stand for several page loads). */
export function resetTemplateSyncState(): void {
  told.clear();
}
