// Web views too old to render the front end get a self-contained card instead of the application.
export const MIN_CHROMIUM_MAJOR = 99;

export interface GateResult {
  blocked: boolean;
  /** The Chromium major version found in the user agent, or null. */
  version: number | null;
}

export function checkWebview(env: { userAgent: string; hasLayerBlockRule: boolean; hasObjectHasOwn: boolean }): GateResult {
  const m = /(?:Chrome|Chromium)\/(\d+)/.exec(env.userAgent);
  const version = m ? Number(m[1]) : null;
  const blocked = !env.hasLayerBlockRule || !env.hasObjectHasOwn || (version !== null && version < MIN_CHROMIUM_MAJOR);
  return { blocked, version };
}

let decided: GateResult | undefined;

export function webviewGate(): GateResult {
  if (!decided) {
    decided = checkWebview({
      userAgent: typeof navigator !== "undefined" ? navigator.userAgent : "",
      hasLayerBlockRule: typeof (globalThis as { CSSLayerBlockRule?: unknown }).CSSLayerBlockRule !== "undefined",
      hasObjectHasOwn: typeof (Object as { hasOwn?: unknown }).hasOwn === "function",
    });
    console.info("[webview-gate]", decided.version ?? "n/a", decided.blocked ? "blocked" : "pass");
  }
  return decided;
}
