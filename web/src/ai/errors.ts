// The AI error model: a request that never reached the server, a server answer with an "ai_" code, and
// the texts both are shown with.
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
  constructor(message = "network error") {
    super(message);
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
    super(message);
    this.name = "AIRequestError";
    this.rawMessage = message;
  }
}

/** An answer's code as the model knows it: a known "ai_" code, "ai_internal" for another "ai_" one. */
export function aiCodeOf(code: unknown): AICode | null {
  if (typeof code !== "string" || !code.startsWith("ai_")) return null;
  return (AI_CODES as readonly string[]).includes(code) ? (code as AICode) : "ai_internal";
}

/** The error a failed answer stands for; `body` is its JSON (null when unreadable). */
export function errorOfAnswer(status: number, body: unknown): Error {
  const o = typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  const message = typeof o.message === "string" && o.message ? o.message : `HTTP ${status}`;
  const code = aiCodeOf(o.code);
  return code ? new AIRequestError(code, message, status) : new Error(message);
}

/** "ai.error.network", "ai.error." and the code's name, or the fallback key. */
export function aiErrorText(t: TFunction, error: unknown, fallbackKey: string): string {
  if (error instanceof AINetworkError) return t("ai.error.network");
  if (error instanceof AIRequestError) return t(`ai.error.${error.aiCode.replace(/^ai_/, "").replace(/_/g, "-")}`);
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
