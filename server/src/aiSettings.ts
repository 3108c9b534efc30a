// The AI service's settings object, kept among the instance settings; the API key is write-only.
import type { Db } from "./db.js";
import { keepSecret, maskSecret } from "./admin.js";

export interface AiServiceSettings {
  baseUrl: string;
  apiKey: string;
  model: string;
  modelFast: string;
  visionModel: string;
  timeout: number;
  systemPrompt: string;
  rateLimit: number;
  enabled: boolean;
}

const DEFAULTS: AiServiceSettings = {
  baseUrl: "",
  apiKey: "",
  model: "",
  modelFast: "",
  visionModel: "",
  timeout: 30,
  systemPrompt: "",
  rateLimit: 30,
  enabled: false,
};

export class SettingsError extends Error {}

const TEXTS = ["baseUrl", "apiKey", "model", "modelFast", "visionModel", "systemPrompt"] as const;

/** An http(s) address without credentials, or an error text. */
export function httpAddress(text: string): URL {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new SettingsError("the base URL is not a valid address");
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") throw new SettingsError("the base URL must be http or https");
  if (url.username || url.password) throw new SettingsError("the base URL must not carry credentials");
  return url;
}

function stored(db: Db): AiServiceSettings {
  const row = db.prepare("SELECT value FROM instance_setting WHERE key = 'AI'").get() as { value: string } | undefined;
  return { ...DEFAULTS, ...(row ? (JSON.parse(row.value) as Partial<AiServiceSettings>) : {}) };
}

export function readAiSettings(db: Db): AiServiceSettings {
  const s = stored(db);
  return { ...s, apiKey: maskSecret(s.apiKey) };
}

/** Merges the fields given over the stored ones; the mask or an empty key keeps the stored key. */
export function writeAiSettings(db: Db, body: unknown): AiServiceSettings {
  if (typeof body !== "object" || body === null || Array.isArray(body)) throw new SettingsError("expected a settings object");
  const given = body as Record<string, unknown>;
  const next = stored(db);
  for (const key of TEXTS) {
    const v = given[key];
    if (v === undefined) continue;
    if (typeof v !== "string" || v.length > (key === "systemPrompt" ? 20_000 : 2_000)) throw new SettingsError(`${key} must be a short text`);
    next[key] = key === "systemPrompt" ? v : v.trim();
  }
  const whole = (key: "timeout" | "rateLimit", lo: number, hi: number) => {
    const v = given[key];
    if (v === undefined) return;
    if (typeof v !== "number" || !Number.isInteger(v) || v < lo || v > hi) throw new SettingsError(`${key} must be a whole number from ${lo} to ${hi}`);
    next[key] = v;
  };
  whole("timeout", 5, 60);
  whole("rateLimit", 1, 100);
  if (given.enabled !== undefined) {
    if (typeof given.enabled !== "boolean") throw new SettingsError("enabled must be true or false");
    next.enabled = given.enabled;
  }
  const before = stored(db);
  next.apiKey = given.apiKey === undefined ? before.apiKey : keepSecret(next.apiKey, before.apiKey);
  if (next.baseUrl) httpAddress(next.baseUrl);
  db.prepare("INSERT INTO instance_setting (key, value) VALUES ('AI', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value").run(JSON.stringify(next));
  return readAiSettings(db);
}

/**
 * Asks the model server for its model list. http(s) only; local addresses are allowed, since a model
 * server on the same machine is the expected case. The key sent is the stored one when the mask is given.
 */
export async function testConnection(db: Db, body: unknown): Promise<Record<string, unknown>> {
  const given = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
  const baseUrl = typeof given.baseUrl === "string" ? given.baseUrl.trim() : "";
  const model = typeof given.model === "string" ? given.model.trim() : "";
  if (!baseUrl || !model) throw new SettingsError("base URL and model are required");
  const url = httpAddress(baseUrl);
  const key = keepSecret(typeof given.apiKey === "string" ? given.apiKey : "", stored(db).apiKey);
  const timeout = typeof given.timeout === "number" && given.timeout >= 1 && given.timeout <= 60 ? given.timeout : 30;
  const started = Date.now();
  try {
    const res = await fetch(new URL(`${url.pathname.replace(/\/$/, "")}/models`, url), {
      headers: key ? { authorization: `Bearer ${key}` } : {},
      signal: AbortSignal.timeout(timeout * 1000),
      redirect: "error",
    });
    const responseTime = Date.now() - started;
    if (!res.ok) return { success: false, message: `The model server answered HTTP ${res.status}`, responseTime, errorCode: `http_${res.status}` };
    const list = (await res.json().catch(() => ({}))) as { data?: { id?: unknown; version?: unknown; context_length?: unknown }[] };
    const found = list.data?.find((m) => m.id === model);
    return {
      success: true,
      message: found ? "Connection succeeded" : "Connected; the model was not in the server's list",
      responseTime,
      modelAvailable: Boolean(found),
      ...(found ? { modelInfo: { name: model, version: String(found.version ?? ""), contextLength: Number(found.context_length ?? 0) } } : {}),
    };
  } catch (e) {
    return { success: false, message: "Connection failed", responseTime: Date.now() - started, errorCode: "unreachable", details: (e as Error).message };
  }
}
