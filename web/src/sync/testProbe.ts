// Test builds of the shell only: end-to-end runs write memos through the page's own store functions and
// read its mirror through `window.__QV_SYNC_PROBE__`. Start-up loads it only in a test build, which the shell
// marks before the page runs, so a release build never has it.

import { create } from "@bufbuild/protobuf";
import { MemoSchema, Visibility } from "@quorvale/proto";

export interface ProbeRow {
  name: string;
  content: string;
  sync_status: string;
  base_update_time: number;
  local_update_time: number;
}

export interface SyncProbe {
  /** A new memo through the page's create road (local mirror, pushed by the next cycle). */
  create(content: string): Promise<string>;
  edit(name: string, content: string): Promise<void>;
  remove(name: string): Promise<void>;
  /** The signed-in user's rows (also deleted ones waiting for their push). */
  rows(): Promise<ProbeRow[]>;
  row(name: string): Promise<ProbeRow | null>;
  /** Date.now() of every change-stream ping this page saw. */
  pings: number[];
  /** Resolves with Date.now() once the row holds `content` and is synchronised; null after `timeoutMs`. */
  waitForContent(name: string, content: string, timeoutMs: number): Promise<number | null>;
  /** When the change stream last answered or delivered bytes; 0 = not connected. */
  doorbellActivity(): number;
  syncUser(): string;
  /** The files through the app's uploader; the new attachments' names, file names and sizes. */
  uploadFiles(files: File[]): Promise<{ name: string; filename: string; size: number }[]>;
  /** A template saved through the page's own save (queued on the device, pushed by a later cycle). */
  saveTemplate(values: { name?: string; title: string; content: string; order?: number }): Promise<string>;
  /** The device's template cache: [name, title, content] in list order, queued operations, the conflict mark. */
  templates(): Promise<{ templates: [string, string, string][]; pending: number; conflict: boolean } | null>;
  /** One sync cycle now (joins a running one); whether templates changed. */
  syncNow(): Promise<boolean>;
}

declare global {
  interface Window {
    __QV_SYNC_PROBE__?: SyncProbe;
  }
}

/** Installed at start-up in test builds only. */
export async function installSyncProbe(): Promise<boolean> {
  if (typeof window === "undefined" || window.__QV_SYNC_PROBE__) return false;
  const pings: number[] = [];
  window.addEventListener("quorvale:server-change-ping", () => pings.push(Date.now()));
  const [store, engine] = await Promise.all([import("../store"), import("./index")]);
  const routing = store;
  const probeRow = (r: ProbeRow): ProbeRow => ({
    name: r.name,
    content: r.content,
    sync_status: r.sync_status,
    base_update_time: r.base_update_time,
    local_update_time: r.local_update_time,
  });
  const row = async (name: string) => {
    const r = await store.readMemoRow(name);
    return r ? probeRow(r) : null;
  };
  window.__QV_SYNC_PROBE__ = {
    async create(content) {
      const memo = await routing.createMemoWithMirror(create(MemoSchema, { content, visibility: Visibility.PRIVATE }));
      return memo.name;
    },
    async edit(name, content) {
      await routing.updateMemoWithMirror(create(MemoSchema, { name, content }), ["content"]);
    },
    async remove(name) {
      await routing.deleteMemoWithMirror(name);
    },
    rows: async () => (await store.memoRowsOf(store.localStoreUserName())).map(probeRow),
    row,
    pings,
    async waitForContent(name, content, timeoutMs) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const r = await row(name);
        if (r && r.content === content && r.sync_status === "synced") return Date.now();
        if (Date.now() > end) return null;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
    doorbellActivity: () => engine.doorbellActivity(),
    syncUser: () => engine.getSyncUserName(),
    async saveTemplate(values) {
      const { upsertTemplate } = await import("../templates/queries");
      const saved = await upsertTemplate(store.queryClient, engine.getSyncUserName(), values);
      return saved.name;
    },
    async templates() {
      const snap = await engine.getTemplatesSnapshot(engine.getSyncUserName());
      if (!snap) return null;
      return {
        templates: snap.cache.templates.map((t) => [t.name, t.title, t.content] as [string, string, string]),
        pending: snap.pending.length,
        conflict: !!snap.cache.conflict,
      };
    },
    async syncNow() {
      return (await engine.awaitSyncCycle())?.templatesChanged ?? false;
    },
    async uploadFiles(files) {
      const { uploadFiles } = await import("../attachments");
      const made = await uploadFiles(files.map((file) => ({ file, previewUrl: "" })));
      return made.map((a) => ({ name: a.name, filename: a.filename, size: Number(a.size) }));
    },
  };
  return true;
}
