import { Code, ConnectError } from "@connectrpc/connect";
import { timestampFromMs, type Timestamp } from "@bufbuild/protobuf/wkt";
import { createHash, randomBytes } from "node:crypto";

const ALNUM = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Uniform over the 62 characters: bytes of 248 and above are drawn again.
export function randomId(length = 22): string {
  let out = "";
  while (out.length < length) {
    for (const b of randomBytes(length * 2)) {
      if (b < 248 && out.length < length) out += ALNUM[b % 62];
    }
  }
  return out;
}

export function randomToken(): string {
  return randomBytes(32).toString("base64url");
}

export function sha256(text: string): string {
  return createHash("sha256").update(text).digest("hex");
}

export const nowMs = (): number => Date.now();
export const nowSec = (): number => Math.floor(Date.now() / 1000);

export function tsFromSec(sec: number): Timestamp | undefined {
  return sec > 0 ? timestampFromMs(sec * 1000) : undefined;
}

export function secFromTs(ts: Timestamp | undefined): number {
  return ts ? Number(ts.seconds) : 0;
}

export const invalid = (msg: string) => new ConnectError(msg, Code.InvalidArgument);
export const notFound = (msg: string) => new ConnectError(msg, Code.NotFound);
export const denied = (msg: string) => new ConnectError(msg, Code.PermissionDenied);
export const unauthenticated = (msg: string) => new ConnectError(msg, Code.Unauthenticated);

// A memo id: ASCII letters and digits, inner hyphens allowed, as wiki links can name it.
export const MEMO_UID_RE = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,62}[A-Za-z0-9])?$/;
// Ids of other resources the client may choose.
export const RESOURCE_ID_RE = /^[A-Za-z0-9](?:[A-Za-z0-9_-]{0,62}[A-Za-z0-9])?$/;

export function memoUidFromName(name: string): string {
  const m = /^memos\/(.+)$/.exec(name);
  if (!m || !MEMO_UID_RE.test(m[1]!)) throw invalid(`invalid memo name: ${JSON.stringify(name)}`);
  return m[1]!;
}

export function userIdFromName(name: string): number {
  const m = /^users\/([1-9][0-9]{0,15})$/.exec(name);
  if (!m) throw invalid(`invalid user name: ${JSON.stringify(name)}`);
  return Number(m[1]);
}

export function attachmentUidFromName(name: string): string {
  const m = /^attachments\/(.+)$/.exec(name);
  if (!m || !RESOURCE_ID_RE.test(m[1]!)) throw invalid(`invalid attachment name: ${JSON.stringify(name)}`);
  return m[1]!;
}

export const userName = (id: number): string => `users/${id}`;
export const memoName = (uid: string): string => `memos/${uid}`;

// Opaque page tokens: base64url of "o" and a decimal offset.
export function encodePageToken(offset: number): string {
  return Buffer.from(`o${offset}`).toString("base64url");
}

export function decodePageToken(token: string): number {
  if (token === "") return 0;
  const text = /^[A-Za-z0-9_-]{1,24}$/.test(token) ? Buffer.from(token, "base64url").toString() : "";
  const m = /^o(0|[1-9][0-9]{0,8})$/.exec(text);
  if (!m) throw invalid("invalid page token");
  return Number(m[1]);
}

export function pageSizeOf(requested: number, fallback: number, max: number): number {
  if (requested < 0) throw invalid("page_size must not be negative");
  if (requested === 0) return fallback;
  return Math.min(requested, max);
}

export function jsonParse<T>(text: string | null | undefined, fallback: T): T {
  if (!text) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}
