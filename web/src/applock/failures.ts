// How a failed server call of the app lock is read.
import { Code, ConnectError } from "@connectrpc/connect";

export type FailureClass =
  | { kind: "not_found" }
  | { kind: "pepper_missing" }
  | { kind: "rate_limited"; retryAfterSeconds: number }
  | { kind: "network" }
  | { kind: "unknown" };

/** The delay a throttled call names ("retry-after-seconds", a whole number above 0), else 1. */
export function retryAfterSeconds(metadata: Headers | undefined): number {
  const raw = metadata?.get("retry-after-seconds")?.trim() ?? "";
  if (!/^[0-9]+$/.test(raw)) return 1;
  const n = Number(raw);
  return n > 0 && Number.isSafeInteger(n) ? n : 1;
}

export function classifyFailure(e: unknown): FailureClass {
  if (!(e instanceof ConnectError)) return { kind: "network" };
  switch (e.code) {
    case Code.NotFound:
      return { kind: "not_found" };
    case Code.FailedPrecondition:
      return { kind: "pepper_missing" };
    case Code.ResourceExhausted:
      return { kind: "rate_limited", retryAfterSeconds: retryAfterSeconds(e.metadata) };
    case Code.Unavailable:
    case Code.DeadlineExceeded:
    case Code.Unknown:
      return { kind: "network" };
    default:
      return { kind: "unknown" };
  }
}
