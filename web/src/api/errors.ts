// Server errors as texts a user can read: known server messages map to message keys; a message that
// is already Chinese is shown as it stands.
import i18n from "i18next";
import { ConnectError } from "@connectrpc/connect";

/** Tried in order against the error's message, case-insensitively; the first match decides. */
export const SERVER_ERROR_KEYS: ReadonlyArray<readonly [RegExp, string]> = [
  [/unmatched username and password/i, "auth.error-unmatched-credentials"],
  [/verification code not found or expired|verification code expired/i, "auth.error-code-expired"],
  [/invalid verification code/i, "auth.error-code-invalid"],
  [/invalid phone number format/i, "auth.error-phone-format"],
  [/please wait before requesting another code/i, "auth.error-code-rate-limited"],
  [/sms service not configured/i, "auth.error-send-code-failed"],
  [/user registration is not allowed/i, "auth.error-registration-closed"],
  [/phone number is already bound to another user/i, "setting.account-binding-section.phone-already-bound-other"],
  [/already bound to another user/i, "setting.account-binding-section.wechat-already-bound-other"],
  [/already bound to another wechat/i, "auth.wechat-phone-already-bound-other"],
  [/no wechat account bound/i, "setting.account-binding-section.wechat-not-bound"],
  [/no pending deletion request/i, "account-deletion-pending.no-pending"],
  [/credential invalid/i, "setting.reading-sync-section.status-invalid"],
  [/reading source not (?:found|bound)/i, "setting.reading-sync-section.not-bound-error"],
  [/reading sync is not available/i, "setting.reading-sync-section.sync-unavailable"],
];

export function errorMessageOf(error: unknown, fallback = "Unknown error"): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "message" in error) return String((error as { message: unknown }).message);
  return fallback;
}

/** The message the server wrote, without the "[code]" prefix the RPC error adds. */
function serverMessageOf(error: unknown): string {
  if (error instanceof ConnectError) return error.rawMessage;
  return errorMessageOf(error, "");
}

export function serverErrorKey(error: unknown, fallback: string): string;
export function serverErrorKey(error: unknown, fallback?: string): string | undefined;
export function serverErrorKey(error: unknown, fallback?: string): string | undefined {
  const message = errorMessageOf(error, "");
  for (const [pattern, key] of SERVER_ERROR_KEYS) if (pattern.test(message)) return key;
  return fallback;
}

export function signInErrorKey(error: unknown, fallback = "auth.error-generic"): string {
  return serverErrorKey(error, fallback);
}

export function cjkServerMessage(error: unknown): string | undefined {
  const text = serverMessageOf(error).trim();
  return /[\u4e00-\u9fff]/.test(text) ? text : undefined;
}

export interface PresentErrorOptions {
  context?: string;
  fallbackMessage?: string;
  onError?: (error: unknown) => void;
}

/** Logs the error and shows the best text for it. */
export function presentError(error: unknown, show: (text: string) => void, opts: PresentErrorOptions = {}): void {
  const message = errorMessageOf(error);
  console.error(opts.context ? `${opts.context}: ${message}` : message, error);
  const key = serverErrorKey(error);
  const text = key
    ? i18n.t(key)
    : (cjkServerMessage(error) ?? (opts.fallbackMessage ? i18n.t(opts.fallbackMessage) : i18n.t("message.error")));
  show(text);
  opts.onError?.(error);
}
