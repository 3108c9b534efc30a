// Opt-in editor lifecycle logging: "?editordbg=1" in the address or localStorage "quorvale.editor-debug" = "1".

const KEEP = 40;

declare global {
  interface Window {
    __editorDebugLog?: string[];
  }
}

let enabled: boolean | null = null;

export function editorDebugEnabled(): boolean {
  if (enabled !== null) return enabled;
  try {
    enabled =
      new URLSearchParams(window.location.search).get("editordbg") === "1" ||
      window.localStorage.getItem("quorvale.editor-debug") === "1";
  } catch {
    enabled = false;
  }
  return enabled;
}

/** Test hook: forget the cached switch. */
export function resetEditorDebug(): void {
  enabled = null;
}

export function editorDebug(event: string, details?: unknown): void {
  if (!editorDebugEnabled()) return;
  const text = details === undefined ? `[Editor] ${event}` : `[Editor] ${event} ${safeJson(details)}`;
  console.log(text);
  const log = (window.__editorDebugLog ??= []);
  log.push(`${new Date().toISOString()} ${text}`);
  if (log.length > KEEP) log.splice(0, log.length - KEEP);
}

function safeJson(v: unknown): string {
  try {
    return JSON.stringify(v);
  } catch {
    return String(v);
  }
}
