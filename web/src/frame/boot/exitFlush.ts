// The page's half of the quit handshake: flush editors and drafts (at most 800 ms), then tell the shell.
import { flushAll } from "../../composer/boot";
import { invoke, listen } from "../../platform/bridge";
import { neighbours } from "../neighbours";
import { pendingRecordingStore } from "../../voice/pendingRecordingStore";

export const EXIT_FLUSH_TIMEOUT_MS = 800;

let installed = false;

export async function runExitFlush(): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, EXIT_FLUSH_TIMEOUT_MS);
  });
  try {
    await Promise.race([
      Promise.all([
        // The composers' drafts and their saves, and whatever else a subsystem registered.
        flushAll(EXIT_FLUSH_TIMEOUT_MS),
        Promise.resolve().then(() => neighbours.editor.flushAll(EXIT_FLUSH_TIMEOUT_MS)),
        // Recordings still being written to the browser database.
        pendingRecordingStore.settleAll(),
      ]).catch((e) => console.error("[quit] flush failed:", e)),
      deadline,
    ]);
  } finally {
    clearTimeout(timer);
  }
  try {
    await invoke("finish_app_quit");
  } catch {
    // the shell's watchdog ends the quit anyway
  }
}

/** Once per page; the quick-memo page leaves the quit to the shell's watchdog. */
export function installExitFlush(hash: string): boolean {
  if (installed || hash === "#/quick-memo") return false;
  installed = true;
  listen("app-exit-flush", () => {
    void runExitFlush();
  });
  return true;
}
