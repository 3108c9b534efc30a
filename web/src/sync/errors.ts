// How the engine reads server errors: by Connect code, with the message as the fallback.

import { Code, ConnectError } from "@connectrpc/connect";

export function connectCode(e: unknown): Code | undefined {
  if (e instanceof ConnectError) return e.code;
  // An error that crossed a module boundary keeps its shape but not its class.
  if (e && typeof e === "object" && (e as { name?: unknown }).name === "ConnectError") {
    const code = (e as { code?: unknown }).code;
    if (typeof code === "number") return code as Code;
  }
  return undefined;
}

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === "string" ? e : "";
}

/** The server no longer has the thing: the Connect code NotFound, or a message saying so. */
export function isNotFound(e: unknown): boolean {
  return connectCode(e) === Code.NotFound || /not found/i.test(messageOf(e));
}

export function isAlreadyExists(e: unknown): boolean {
  return /already exists/i.test(messageOf(e));
}

export { Code };
