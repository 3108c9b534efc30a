// The update provider's state machine: when to check, what was found (kept across restarts in local
// storage), download, install and relaunch through the shell, and which failures the user hears of.
import { classifyUpdateError, parseCachedRecord, type UpdateErrorKind, type UpdateRecord } from "./rules";

export const LAST_CHECK_KEY = "quorvale-app-update-last-check";
export const POSTPONE_KEY = "quorvale-app-update-postpone-until";
export const MANIFEST_KEY = "quorvale-app-update-available-manifest";

export const FIRST_CHECK_DELAY_MS = 5_000;
export const CHECK_INTERVAL_MS = 86_400_000;
export const POSTPONE_MS = 14_400_000;
export const POSTPONE_TICK_MS = 60_000;

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "ready" | "postponed";

export interface UpdateHandle {
  rid: number;
  version: string;
  date: string | null;
  body: string;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export interface ShellUpdater {
  check(): Promise<UpdateHandle | null>;
  download(handle: UpdateHandle, onEvent: (e: DownloadEvent) => void): Promise<void>;
  install(handle: UpdateHandle): Promise<void>;
  relaunch(): Promise<void>;
}

export interface UpdateError {
  kind: UpdateErrorKind;
  message: string;
  manual: boolean;
}

export interface UpdateState {
  status: UpdateStatus;
  manifest: UpdateRecord | null;
  progress: { downloaded: number; total: number | null } | null;
  lastError: UpdateError | null;
  lastCheckedAt: number | null;
  dialogOpen: boolean;
  /** The card was dismissed; a later check that finds an update shows it again. */
  cardHidden: boolean;
}

export interface UpdateDeps {
  updater: ShellUpdater | null; // null: no update channel here
  local: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  setInterval(fn: () => void, ms: number): unknown;
  /** Told of each new error (logged and shown by the caller). */
  onError(e: UpdateError): void;
}

const TOAST_ALWAYS = new Set<UpdateErrorKind>(["signature-invalid", "manifest-invalid", "disk-space"]);

/** The toast of an error, or null when this one is shown only for what the user started. */
export function errorToastKey(e: UpdateError): string | null {
  if (!TOAST_ALWAYS.has(e.kind) && !e.manual) return null;
  return e.kind === "network" ? "app-update.toast.manual-network" : `app-update.toast.${e.kind}`;
}

export class AppUpdateStore {
  private state: UpdateState;
  private handle: UpdateHandle | null = null;
  private cancelled = false;
  private downloadRun = 0;
  private listeners = new Set<() => void>();

  constructor(private readonly deps: UpdateDeps) {
    const cached = parseCachedRecord(this.read(MANIFEST_KEY));
    const postponed = this.postponeUntil() > deps.now();
    this.state = {
      status: postponed ? "postponed" : cached ? "available" : "idle",
      manifest: cached,
      progress: null,
      lastError: null,
      lastCheckedAt: null,
      dialogOpen: false,
      cardHidden: false,
    };
  }

  /** Starts the schedule: a check 5 s from now, then every 24 hours; the postponement's minute tick. */
  start(): void {
    if (!this.deps.updater) return;
    this.deps.setTimeout(() => void this.checkNow(false), FIRST_CHECK_DELAY_MS);
    this.deps.setInterval(() => void this.checkNow(false), CHECK_INTERVAL_MS);
    this.deps.setInterval(() => this.postponeTick(), POSTPONE_TICK_MS);
  }

  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };
  get = (): UpdateState => this.state;

  private set(patch: Partial<UpdateState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }

  private read(key: string): string | null {
    try {
      return this.deps.local?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }
  private write(key: string, value: string | null): void {
    try {
      if (value === null) this.deps.local?.removeItem(key);
      else this.deps.local?.setItem(key, value);
    } catch {
      // ignored
    }
  }
  private num(key: string): number | null {
    const raw = this.read(key);
    if (raw === null || raw.trim() === "") return null;
    const n = Number(raw);
    return Number.isFinite(n) ? n : null;
  }
  private postponeUntil(): number {
    return this.num(POSTPONE_KEY) ?? 0;
  }

  private fail(message: string, manual: boolean, kind = classifyUpdateError(message)): void {
    const lastError = { kind, message, manual };
    this.set({ lastError });
    this.deps.onError(lastError);
  }

  dismissError = () => this.set({ lastError: null });

  /** Yields whether an update is available. */
  async checkNow(manual: boolean): Promise<boolean> {
    const updater = this.deps.updater;
    if (!updater) return false;
    if (!manual) {
      if (this.postponeUntil() > this.deps.now()) return false;
      const last = this.num(LAST_CHECK_KEY);
      if (last !== null && this.deps.now() - last < CHECK_INTERVAL_MS) {
        const cached = parseCachedRecord(this.read(MANIFEST_KEY));
        if (!cached) return false;
        this.set({ status: "available", manifest: cached });
        return true;
      }
    }
    if (this.state.status === "checking" || this.state.status === "downloading") return false;
    this.set({ status: "checking", lastError: null });
    try {
      const found = await updater.check();
      const at = this.deps.now();
      this.write(LAST_CHECK_KEY, String(at));
      if (!found) {
        this.write(MANIFEST_KEY, null);
        this.handle = null;
        this.set({ status: "idle", manifest: null, lastCheckedAt: at });
        return false;
      }
      this.handle = found;
      const record: UpdateRecord = {
        version: found.version,
        notes: found.body ?? "",
        pubDate: found.date ?? null,
        minSupportedVersion: null,
        apkUrl: null,
        sha256: null,
        size: null,
      };
      this.write(MANIFEST_KEY, JSON.stringify(record));
      this.write(POSTPONE_KEY, null);
      this.set({ status: "available", manifest: record, lastCheckedAt: at, cardHidden: false });
      return true;
    } catch (e) {
      const cached = parseCachedRecord(this.read(MANIFEST_KEY));
      this.set({ status: cached ? "available" : "idle", manifest: cached });
      this.fail(String((e as Error)?.message ?? e), manual);
      return false;
    }
  }

  async startDownload(): Promise<void> {
    const updater = this.deps.updater;
    if (!updater || this.state.status !== "available") return;
    if (!this.handle) {
      // After a restart only the cached record survived: ask the shell again.
      try {
        const found = await updater.check();
        if (!found) {
          this.write(MANIFEST_KEY, null);
          this.set({ status: "idle", manifest: null });
          return;
        }
        this.handle = found;
      } catch (e) {
        this.fail(String((e as Error)?.message ?? e), true);
        return;
      }
    }
    const handle = this.handle;
    const run = ++this.downloadRun;
    this.cancelled = false;
    this.set({ status: "downloading", progress: { downloaded: 0, total: null } });
    const live = () => run === this.downloadRun && !this.cancelled;
    try {
      await updater.download(handle, (e) => {
        if (!live()) return;
        const p = this.state.progress ?? { downloaded: 0, total: null };
        if (e.event === "Started") this.set({ progress: { downloaded: p.downloaded, total: e.data.contentLength ?? null } });
        else if (e.event === "Progress") this.set({ progress: { downloaded: p.downloaded + e.data.chunkLength, total: p.total } });
        else if (e.event === "Finished") this.set({ progress: { downloaded: p.total ?? p.downloaded, total: p.total } });
      });
      if (run !== this.downloadRun) return;
      this.set({ status: this.cancelled ? "available" : "ready" });
    } catch (e) {
      if (run !== this.downloadRun) return;
      if (this.cancelled) return this.set({ status: "available" });
      this.set({ status: "available" });
      this.fail(String((e as Error)?.message ?? e), true, "download-failed");
    }
  }

  cancelDownload = (): void => {
    this.cancelled = true;
    if (this.state.status === "downloading") this.set({ status: "available", progress: null });
  };

  async applyUpdate(): Promise<void> {
    const updater = this.deps.updater;
    if (!updater || this.state.status !== "ready" || !this.handle) return;
    try {
      await updater.install(this.handle);
      this.write(MANIFEST_KEY, null);
      await updater.relaunch();
    } catch (e) {
      this.fail(String((e as Error)?.message ?? e), true, "install-failed");
    }
  }

  postpone = (): void => {
    if (this.state.status !== "available" && this.state.status !== "ready") return;
    this.write(POSTPONE_KEY, String(this.deps.now() + POSTPONE_MS));
    this.set({ status: "postponed", dialogOpen: false, cardHidden: true });
  };

  private postponeTick(): void {
    if (this.state.status !== "postponed" || this.postponeUntil() > this.deps.now()) return;
    const cached = parseCachedRecord(this.read(MANIFEST_KEY));
    this.set({ status: cached ? "available" : "idle", manifest: cached });
  }

  openDialog = () => this.set({ dialogOpen: true });
  closeDialog = () => this.set({ dialogOpen: false });

  /** The menu's and the sidebar's "check for updates": the dialog when one is known, else a manual check. */
  async openOrCheck(): Promise<boolean> {
    if (!this.deps.updater) return false;
    if (this.state.status === "available" || this.state.status === "ready") {
      this.openDialog();
      return true;
    }
    const found = await this.checkNow(true);
    if (found) this.openDialog();
    return found;
  }
}
