// The assistant page's decisions, apart from React: the binding line, what the open button does, and the
// throttle of the status refreshes.
import { normalizeExternalUrl } from "../platform/native";

export interface Bindings {
  wechatBound: boolean;
  wechatUnionidReady: boolean;
}

export type BindingState = "loading" | "failed" | "rebind" | "bound" | "unbound";

/** The first state that applies: loading without an answer yet, failed, bound but not ready, bound, not bound. */
export function bindingState(q: { data?: Bindings; isError: boolean; isPending: boolean }): BindingState {
  if (q.isPending && !q.data) return "loading";
  if (q.isError) return "failed";
  if (q.data?.wechatBound && !q.data.wechatUnionidReady) return "rebind";
  if (q.data?.wechatBound) return "bound";
  return "unbound";
}

export type OpenDecision = { toast: "info" | "error"; key: string } | { open: string };

/**
 * What the open button does. A status kept from before a failed refresh still counts; an address is
 * opened only as http(s), a bare domain as https.
 */
export function openDecision(binding: BindingState, status: { data?: { openUrl: string }; isPending: boolean }): OpenDecision {
  if (binding === "loading") return { toast: "info", key: "binding.loading" };
  if (binding === "failed") return { toast: "error", key: "binding.failed" };
  if (binding === "unbound") return { toast: "info", key: "binding.required" };
  if (binding === "rebind") return { toast: "info", key: "binding.rebind-required" };
  if (status.isPending && !status.data) return { toast: "info", key: "assistant.open-pending" };
  const url = normalizeExternalUrl(status.data?.openUrl);
  return url ? { open: url } : { toast: "error", key: "assistant.open-failed" };
}

/** Lets a call through at most once per `ms`; `now` is the clock. */
export function throttle(ms: number, now: () => number = Date.now): () => boolean {
  let last = -Infinity;
  return () => {
    const t = now();
    if (t - last < ms) return false;
    last = t;
    return true;
  };
}
