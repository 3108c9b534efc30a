// The AI error model: a request that never reached the server, a server answer with an "ai_" code, the
// other answers AI callers tell apart, and the texts all of them are shown with.
import type { TFunction } from "i18next";

export const AI_CODES = [
  "ai_disabled",
  "ai_not_configured",
  "ai_rate_limited",
  "ai_timeout",
  "ai_upstream",
  "ai_parse",
  "ai_empty",
  "ai_internal",
  "ai_luhmann_is_article",
  "ai_article_too_long",
] as const;
export type AICode = (typeof AI_CODES)[number];

export class AINetworkError extends Error {
  readonly aiCode = "ai_network";
  constructor(message = "network request failed") {
    super(message || "network request failed");
    this.name = "AINetworkError";
  }
}

export class AIRequestError extends Error {
  /** The server's own message, before any translation. */
  readonly rawMessage: string;
  constructor(
    readonly aiCode: AICode,
    message: string,
    readonly status: number,
  ) {
    super(message || aiCode);
    this.name = "AIRequestError";
    this.rawMessage = message;
  }
}

export class FeatureDisabledError extends Error {
  readonly code = "feature_disabled";
  constructor(message = "Feature temporarily disabled") {
    super(message || "Feature temporarily disabled");
    this.name = "FeatureDisabledError";
  }
}

export class InsufficientMemosError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "InsufficientMemosError";
  }
}

export class WeeklyInsightExistsError extends Error {
  constructor(readonly existingStatId: number) {
    super("weekly insight already exists");
    this.name = "WeeklyInsightExistsError";
  }
}

export class CollectionChatBlockedError extends Error {
  constructor(
    readonly reason: string,
    message = reason,
  ) {
    super(message);
    this.name = "CollectionChatBlockedError";
  }
}

/** An answer's code as the model knows it: a known "ai_" code, "ai_internal" for another "ai_" one. */
export function aiCodeOf(code: unknown): AICode | null {
  if (typeof code !== "string" || !code.startsWith("ai_")) return null;
  return (AI_CODES as readonly string[]).includes(code) ? (code as AICode) : "ai_internal";
}

function recordOf(body: unknown): Record<string, unknown> {
  return typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
}

/**
 * The error a failed answer of the AI service stands for; `body` is its JSON, null when unreadable (then the
 * message is "HTTP <status>: <status text>"). The first rule that fits wins.
 */
export function errorOfAnswer(status: number, body: unknown, statusText = ""): Error {
  const o = body === null || body === undefined ? { error: "UnknownError", message: `HTTP ${status}: ${statusText}` } : recordOf(body);
  const message = typeof o.message === "string" && o.message ? o.message : "";
  const code = aiCodeOf(o.code);
  if (code) return new AIRequestError(code, message, status);
  if (status === 503 && (message.includes("feature-disabled") || o.code === "feature-disabled")) return new FeatureDisabledError(message || undefined);
  if (status === 400 && message.includes("not enough memos")) return new InsufficientMemosError(message);
  if (status === 409 && typeof o.existing === "number" && Number.isFinite(o.existing)) return new WeeklyInsightExistsError(o.existing);
  // Other codes ("text_too_long", ...) stay readable for callers that tell them apart.
  return Object.assign(new Error(message || "Unknown error occurred"), typeof o.code === "string" ? { code: o.code } : {});
}

/**
 * The error of a failed answer of the other AI endpoints (reading AI, chat, reflection, split): its JSON's
 * message, else "HTTP <status>"; an AI code makes an `AIRequestError`, anything else a plain error.
 */
export async function readAIError(res: Response): Promise<Error> {
  const body: unknown = await res.json().catch(() => null);
  const o = recordOf(body);
  const message = typeof o.message === "string" && o.message ? o.message : `HTTP ${res.status}`;
  const code = aiCodeOf(o.code);
  return code ? new AIRequestError(code, message, res.status) : new Error(message);
}

/** The code of a failure: its AI code, "ai_network", or the code a plain answer carried. */
export function errorCodeOf(error: unknown): string | undefined {
  if (error instanceof AINetworkError || error instanceof AIRequestError) return error.aiCode;
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === "string" ? code : undefined;
}

/** The message key of a code: "ai.error." and the code's name, "ai.error.network", or the fallback key. */
export function aiCodeMessageKey(code: unknown, fallbackKey: string): string {
  if (code === "ai_network") return "ai.error.network";
  if (typeof code === "string" && (AI_CODES as readonly string[]).includes(code)) return `ai.error.${code.slice(3).replace(/_/g, "-")}`;
  return fallbackKey;
}

/** The text of a code (also the job error codes of the reading AI). */
export function aiCodeMessage(t: TFunction, code: unknown, fallbackKey: string): string {
  return t(aiCodeMessageKey(code, fallbackKey));
}

/** The text a failure is shown with: the network text, its AI code's text, or the fallback. */
export function aiErrorMessage(t: TFunction, error: unknown, fallbackKey: string): string {
  if (error instanceof AINetworkError) return t("ai.error.network");
  if (error instanceof AIRequestError) return aiCodeMessage(t, error.aiCode, fallbackKey);
  return t(fallbackKey);
}

/** A failure's own text, trimmed, when it is written in Chinese; else null. */
export function chineseErrorText(error: unknown): string | null {
  const raw =
    error instanceof AIRequestError
      ? error.rawMessage
      : error instanceof Error
        ? error.message
        : typeof error === "string"
          ? error
          : "";
  const text = raw.trim();
  return /[\u4e00-\u9fff]/.test(text) ? text : null;
}
