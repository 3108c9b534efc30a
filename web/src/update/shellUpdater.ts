// The shell's updater service, as the update provider uses it.
import { invoke, listen } from "../platform/bridge";
import type { DownloadEvent, ShellUpdater, UpdateHandle } from "./store";

interface CheckAnswer {
  rid: number;
  version: string;
  date: string | null;
  body: string;
}

export const shellUpdater: ShellUpdater = {
  async check() {
    const r = await invoke<CheckAnswer | null>("plugin:updater|check", {});
    return r ? { rid: r.rid, version: r.version, date: r.date ?? null, body: r.body ?? "" } : null;
  },
  async download(handle: UpdateHandle, onEvent: (e: DownloadEvent) => void) {
    const stop = listen("updater://download", (payload) => {
      const p = payload as { rid?: number; event?: string; data?: unknown } | null;
      if (!p || p.rid !== handle.rid) return;
      onEvent({ event: p.event, data: p.data } as DownloadEvent);
    });
    try {
      await invoke("plugin:updater|download", { rid: handle.rid });
    } finally {
      stop();
    }
  },
  async install(handle: UpdateHandle) {
    await invoke("plugin:updater|install", { rid: handle.rid });
  },
  async relaunch() {
    await invoke("plugin:process|restart", {});
  },
};
