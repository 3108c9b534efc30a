import { beforeEach, describe, expect, it } from "vitest";
import { classifyUpdateError, formatReleaseDate, formatSize, isNewerVersion, parseCachedRecord, percent } from "./rules";
import {
  AppUpdateStore,
  CHECK_INTERVAL_MS,
  LAST_CHECK_KEY,
  MANIFEST_KEY,
  POSTPONE_KEY,
  POSTPONE_MS,
  errorToastKey,
  type DownloadEvent,
  type ShellUpdater,
  type UpdateError,
  type UpdateHandle,
} from "./store";

describe("update rules", () => {
  it.each([
    ["1.10.0", "1.9.9", true],
    ["1.7.7", "1.7.6", true],
    ["1.7", "1.7.0", false],
    ["1.7.0", "1.7", false],
    ["1.7.0.1", "1.7", true],
    ["1.7.5", "1.7.6", false],
    ["1.7.7-beta", "1.7.6", false],
    ["1.8.0", "1.7.6-beta", false],
    ["v1.8.0", "1.7.6", false],
    ["", "1.0", false],
    ["99999999999999999999.1", "99999999999999999999.0", true],
  ])("%s newer than %s: %s", (a, b, newer) => {
    expect(isNewerVersion(a, b)).toBe(newer);
  });

  it.each([
    ["signature: the package does not match its signature", "signature-invalid"],
    ["network: the update check failed: Could not connect", "network"],
    ["DNS lookup failed", "network"],
    ["connection refused", "network"],
    ["manifest: no version", "manifest-invalid"],
    ["unexpected JSON token", "manifest-invalid"],
    ["schema mismatch", "manifest-invalid"],
    ["No space left on device", "disk-space"],
    ["disk write failed", "disk-space"],
    ["network signature", "signature-invalid"],
    ["something else", "unknown"],
  ])("%s -> %s", (message, kind) => {
    expect(classifyUpdateError(message)).toBe(kind);
  });

  it("formats sizes, dates and the share done", () => {
    expect([0, 1023, 1024, 1536, 1048575, 1048576, 5 * 1048576 + 104858].map(formatSize)).toEqual([
      "0 B",
      "1023 B",
      "1.0 KB",
      "1.5 KB",
      "1024.0 KB",
      "1.0 MB",
      "5.1 MB",
    ]);
    expect(formatReleaseDate(new Date(2026, 0, 5, 12).toISOString())).toBe("2026-01-05");
    expect(formatReleaseDate("soon")).toBe("soon");
    expect(formatReleaseDate(null)).toBe("");
    expect(percent(50, 200)).toBe(25);
    expect(percent(300, 200)).toBe(100);
    expect(percent(5, null)).toBeNull();
  });

  it("accepts a cached record only with a version, other fields falling back", () => {
    expect(parseCachedRecord('{"version":"1.8.0","notes":5,"pubDate":"2026-01-01","size":"7"}')).toEqual({
      version: "1.8.0",
      notes: "",
      pubDate: "2026-01-01",
      minSupportedVersion: null,
      apkUrl: null,
      sha256: null,
      size: null,
    });
    for (const bad of ["", "{", "[]", '{"version":""}', '{"version":3}', "null"]) expect(parseCachedRecord(bad), bad).toBeNull();
  });

  it("shows signature, manifest and disk errors always, the others only for what the user started", () => {
    const key = (kind: UpdateError["kind"], manual: boolean) => errorToastKey({ kind, message: "", manual });
    expect(key("signature-invalid", false)).toBe("app-update.toast.signature-invalid");
    expect(key("manifest-invalid", false)).toBe("app-update.toast.manifest-invalid");
    expect(key("disk-space", false)).toBe("app-update.toast.disk-space");
    expect(key("network", false)).toBeNull();
    expect(key("network", true)).toBe("app-update.toast.manual-network");
    expect(key("download-failed", false)).toBeNull();
    expect(key("install-failed", true)).toBe("app-update.toast.install-failed");
  });
});

class FakeUpdater implements ShellUpdater {
  offer: UpdateHandle | null = { rid: 1, version: "1.7.7", date: "2026-12-01T00:00:00Z", body: "- fixes" };
  checks = 0;
  checkError: Error | null = null;
  downloads: Array<{ emit: (e: DownloadEvent) => void; resolve: () => void; reject: (e: Error) => void }> = [];
  installed = 0;
  relaunched = 0;
  installError: Error | null = null;
  async check() {
    this.checks++;
    if (this.checkError) throw this.checkError;
    return this.offer;
  }
  download(_h: UpdateHandle, onEvent: (e: DownloadEvent) => void) {
    return new Promise<void>((resolve, reject) => this.downloads.push({ emit: onEvent, resolve, reject }));
  }
  async install() {
    if (this.installError) throw this.installError;
    this.installed++;
  }
  async relaunch() {
    this.relaunched++;
  }
}

let now = 0;
let local: Map<string, string>;
let errors: UpdateError[];

function makeStore(updater: FakeUpdater | null) {
  return new AppUpdateStore({
    updater,
    local: { getItem: (k) => local.get(k) ?? null, setItem: (k, v) => void local.set(k, v), removeItem: (k) => void local.delete(k) },
    now: () => now,
    setTimeout: () => 0,
    setInterval: () => 0,
    onError: (e) => errors.push(e),
  });
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("update provider", () => {
  beforeEach(() => {
    now = 1_000_000_000;
    local = new Map();
    errors = [];
  });

  it("finds, downloads with progress, installs and relaunches", async () => {
    const u = new FakeUpdater();
    const s = makeStore(u);
    expect(await s.checkNow(false)).toBe(true);
    expect(s.get().status).toBe("available");
    expect(JSON.parse(local.get(MANIFEST_KEY)!)).toMatchObject({ version: "1.7.7", notes: "- fixes" });
    expect(local.get(LAST_CHECK_KEY)).toBe(String(now));

    const done = s.startDownload();
    await flush();
    expect(s.get()).toMatchObject({ status: "downloading", progress: { downloaded: 0, total: null } });
    const d = u.downloads[0]!;
    d.emit({ event: "Started", data: { contentLength: 1000 } });
    d.emit({ event: "Progress", data: { chunkLength: 400 } });
    d.emit({ event: "Progress", data: { chunkLength: 500 } });
    expect(s.get().progress).toEqual({ downloaded: 900, total: 1000 });
    d.emit({ event: "Finished" });
    d.resolve();
    await done;
    expect(s.get()).toMatchObject({ status: "ready", progress: { downloaded: 1000, total: 1000 } });

    await s.applyUpdate();
    expect([u.installed, u.relaunched]).toEqual([1, 1]);
    expect(local.has(MANIFEST_KEY)).toBe(false);
  });

  it("an automatic check within 24 hours of the last makes no call and shows the cached update", async () => {
    const u = new FakeUpdater();
    local.set(LAST_CHECK_KEY, String(now - 10 * 3600_000));
    local.set(MANIFEST_KEY, JSON.stringify({ version: "1.7.7" }));
    const s = makeStore(u);
    expect(await s.checkNow(false)).toBe(true);
    expect(u.checks).toBe(0);
    local.delete(MANIFEST_KEY);
    expect(await s.checkNow(false)).toBe(false);
    now += CHECK_INTERVAL_MS;
    u.offer = null;
    expect(await s.checkNow(false)).toBe(false);
    expect([u.checks, s.get().status]).toEqual([1, "idle"]);
  });

  it("failures: silent for an automatic network failure, shown for signatures; a failed download goes back to available", async () => {
    const u = new FakeUpdater();
    const s = makeStore(u);
    u.checkError = new Error("network: Could not connect");
    expect(await s.checkNow(false)).toBe(false);
    u.checkError = new Error("signature: signed with another key");
    expect(await s.checkNow(true)).toBe(false);
    expect(errors.map((e) => [e.kind, e.manual, errorToastKey(e)])).toEqual([
      ["network", false, null],
      ["signature-invalid", true, "app-update.toast.signature-invalid"],
    ]);

    u.checkError = null;
    await s.checkNow(true);
    const done = s.startDownload();
    await flush();
    u.downloads[0]!.reject(new Error("signature: the package does not match its signature"));
    await done;
    expect(s.get().status).toBe("available");
    expect(errors.at(-1)).toMatchObject({ kind: "download-failed", manual: true });
  });

  it("a cancelled download ignores its late events; pressing update again starts a new one", async () => {
    const u = new FakeUpdater();
    const s = makeStore(u);
    await s.checkNow(true);
    const first = s.startDownload();
    await flush();
    s.cancelDownload();
    expect(s.get()).toMatchObject({ status: "available", progress: null });
    u.downloads[0]!.emit({ event: "Progress", data: { chunkLength: 10 } });
    expect(s.get().progress).toBeNull();
    const second = s.startDownload();
    await flush();
    u.downloads[0]!.resolve();
    await first;
    expect(s.get().status).toBe("downloading");
    u.downloads[1]!.resolve();
    await second;
    expect(s.get().status).toBe("ready");
  });

  it("postpones for four hours, then offers the cached update again; a failed install stays ready", async () => {
    const u = new FakeUpdater();
    const s = makeStore(u);
    await s.checkNow(true);
    s.postpone();
    expect(s.get()).toMatchObject({ status: "postponed", cardHidden: true });
    expect(local.get(POSTPONE_KEY)).toBe(String(now + POSTPONE_MS));
    expect(await s.checkNow(false)).toBe(false);
    expect(makeStore(u).get().status).toBe("postponed");
    now += POSTPONE_MS;
    (s as unknown as { postponeTick(): void }).postponeTick();
    expect(s.get().status).toBe("available");

    // After a restart only the cached record is left: the download asks the shell again first.
    const restarted = makeStore(u);
    expect(restarted.get().status).toBe("available");
    const done = restarted.startDownload();
    await flush();
    u.downloads.at(-1)!.resolve();
    await done;
    u.installError = new Error("install-failed: not an AppImage install; package saved to /x");
    await restarted.applyUpdate();
    expect(restarted.get().status).toBe("ready");
    expect(errors.at(-1)).toMatchObject({ kind: "install-failed", manual: true });
  });

  it("without an update channel nothing is ever checked", async () => {
    const s = makeStore(null);
    expect(await s.checkNow(true)).toBe(false);
    expect(await s.openOrCheck()).toBe(false);
    expect(s.get().status).toBe("idle");
  });
});
