// The app lock's credential record as this device keeps it, and the PIN rules. Free of the DOM and the
// shell, so the rules are tested on their own.

export const PIN_LENGTH = 6;
export const NEW_ITERATIONS = 600_000;
export const SALT_BYTES = 32;
export const MAX_ATTEMPTS = 5;
export const COOLDOWN_MS = 30_000;

export interface RecordV2 {
  v: 2;
  saltB64: string;
  iterations: number;
  /** The client hash, or "" until this device has verified the PIN with the server. */
  hashB64: string;
  generation: number;
  updatedTs: number;
}

export interface RecordV1 {
  v: 1;
  saltB64: string;
  iterations: number;
  hashB64: string;
}

export type CredentialRecord = RecordV1 | RecordV2;

export type LockPhase = "unconfigured" | "locked" | "unlocked";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const nonEmpty = (v: unknown): v is string => typeof v === "string" && v.length > 0;

function asV2(o: Record<string, unknown>): RecordV2 | null {
  if (o.v !== 2) return null;
  const { saltB64, iterations, hashB64, generation, updatedTs } = o;
  if (!nonEmpty(saltB64) || typeof hashB64 !== "string") return null;
  if (!Number.isInteger(iterations) || (iterations as number) < 1) return null;
  if (!Number.isInteger(generation) || (generation as number) < 0) return null;
  if (typeof updatedTs !== "number" || !Number.isFinite(updatedTs) || updatedTs < 0) return null;
  return { v: 2, saltB64, iterations: iterations as number, hashB64, generation: generation as number, updatedTs };
}

function asV1(o: Record<string, unknown>): RecordV1 | null {
  if (o.v !== 1) return null;
  const { saltB64, iterations, hashB64 } = o;
  if (!nonEmpty(saltB64) || !nonEmpty(hashB64)) return null;
  if (typeof iterations !== "number" || !Number.isFinite(iterations) || !Number.isInteger(iterations) || iterations < 1) return null;
  return { v: 1, saltB64, iterations, hashB64 };
}

/** The record a stored text holds, or null when it is not JSON, not an object or breaks its version's rules. */
export function parseCredentialRecord(text: string | null | undefined): CredentialRecord | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value)) return null;
  return asV2(value) ?? asV1(value);
}

/** The six digits of a PIN typed with spaces around it, or null when it is not exactly six ASCII digits. */
export function normalizePin(pin: string): string | null {
  const t = pin.trim();
  return /^[0-9]{6}$/.test(t) ? t : null;
}

export function isValidPin(pin: string): boolean {
  return normalizePin(pin) !== null;
}

/** What a PIN field keeps of what was typed: digits only, at most six. */
export function pinFieldValue(typed: string): string {
  return typed.replace(/[^0-9]/g, "").slice(0, PIN_LENGTH);
}

/** A version 1 record counts as generation -1, so it never equals the server's. */
export function generationOf(record: CredentialRecord): number {
  return record.v === 2 ? record.generation : -1;
}

/** Whole seconds left of a cooldown, any fraction counting as a full second. */
export function cooldownSeconds(remainingMs: number): number {
  return Math.max(0, Math.ceil(remainingMs / 1000));
}
