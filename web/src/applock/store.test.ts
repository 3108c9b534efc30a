// The app lock of several pages and devices against one fake server: a device is its stored record and its
// local storage; its pages share both and a broadcast bus.
import { beforeEach, describe, expect, it } from "vitest";
import { Code, ConnectError } from "@connectrpc/connect";
import { createHash } from "node:crypto";
import { AppLockStore, ATTEMPTS_KEY, LOCK_STATE_KEY, type AppLockServer, type ChannelMessage } from "./store";
import { COOLDOWN_MS } from "./record";

let now = 1_000_000;

class FakeServer implements AppLockServer {
  cred: { salt: string; iterations: number; hash: string; generation: number } | null = null;
  generation = 0;
  offline = false;
  failNext: ConnectError | null = null;
  calls: string[] = [];
  private gate(name: string) {
    this.calls.push(name);
    if (this.offline) throw new TypeError("Failed to fetch");
    if (this.failNext) {
      const e = this.failNext;
      this.failNext = null;
      throw e;
    }
  }
  async getMetadata() {
    this.gate("get");
    if (!this.cred) throw new ConnectError("none", Code.NotFound);
    return { salt: this.cred.salt, iterations: this.cred.iterations, generation: this.cred.generation };
  }
  async set(salt: string, iterations: number, hash: string) {
    this.gate("set");
    this.cred = { salt, iterations, hash, generation: ++this.generation };
    return { generation: this.generation };
  }
  async remove() {
    this.gate("remove");
    if (!this.cred) throw new ConnectError("none", Code.NotFound);
    this.cred = null;
  }
  async verify(hash: string) {
    this.gate("verify");
    if (!this.cred) throw new ConnectError("none", Code.NotFound);
    return { ok: hash === this.cred.hash, generation: this.cred.generation };
  }
}

class Device {
  blob: string | null = null;
  failLoad = false;
  local = new Map<string, string>();
  pages: AppLockStore[] = [];
  posted: ChannelMessage[] = [];
  private bus: Array<(m: unknown) => void> = [];
  constructor(readonly server: FakeServer) {}

  page(): AppLockStore {
    const listeners = this.bus;
    let mine: ((m: unknown) => void) | null = null;
    const store = new AppLockStore({
      storage: {
        load: async () => {
          if (this.failLoad) throw new Error("disk");
          return this.blob;
        },
        save: async (t) => void (this.blob = t),
        clear: async () => void (this.blob = null),
      },
      server: this.server,
      channel: {
        post: (m) => {
          this.posted.push(m);
          for (const l of listeners) if (l !== mine) l(m);
        },
        listen: (fn) => {
          mine = fn;
          listeners.push(fn);
        },
      },
      local: {
        getItem: (k) => this.local.get(k) ?? null,
        setItem: (k, v) => void this.local.set(k, String(v)),
        removeItem: (k) => void this.local.delete(k),
      },
      now: () => now,
      // A quick stand-in for PBKDF2 (its own test compares the real one with OpenSSL).
      derive: async (pin, salt, iterations) => createHash("sha256").update(`${pin}|${salt}|${iterations}`).digest("base64"),
      matches: (a, b) => a === b,
      randomSalt: () => `c2FsdA${this.pages.length}==`,
    });
    this.pages.push(store);
    return store;
  }

  async started(): Promise<AppLockStore> {
    const p = this.page();
    await p.reconcile();
    return p;
  }

  record() {
    return this.blob ? JSON.parse(this.blob) : null;
  }
}

let server: FakeServer;
beforeEach(() => {
  now = 1_000_000;
  server = new FakeServer();
});

describe("app lock on one device", () => {
  it("sets, locks every page, counts wrong PINs across pages and reloads, cools down, unlocks every page", async () => {
    const d = new Device(server);
    const main = await d.started();
    expect(main.status()).toBe("unconfigured");
    expect(await main.configurePin(" 123456 ")).toEqual({ ok: true });
    // Other windows learn of a new PIN at their next start.
    const note = await d.started();
    expect(d.record()).toMatchObject({ v: 2, iterations: 600000, generation: 1 });
    expect(d.record().hashB64).not.toBe("");

    main.lock();
    expect(d.local.get(LOCK_STATE_KEY)).toBe("locked");
    expect(note.status()).toBe("locked");

    for (let i = 0; i < 3; i++) expect(await main.unlock("000000")).toEqual({ ok: false, reason: "wrong-pin" });
    // A reloaded page keeps the count: the fourth wrong PIN there, the fifth in the note window.
    const reloaded = await d.started();
    expect(reloaded.status()).toBe("locked");
    expect(await reloaded.unlock("111111")).toEqual({ ok: false, reason: "wrong-pin" });
    expect(await note.unlock("222222")).toEqual({ ok: false, reason: "cooldown" });
    expect(reloaded.getCooldownRemainingMs()).toBe(COOLDOWN_MS);
    expect(await main.unlock("123456")).toEqual({ ok: false, reason: "cooldown" });

    now += COOLDOWN_MS;
    expect(main.getCooldownRemainingMs()).toBe(0);
    expect(await main.unlock("123456")).toEqual({ ok: true });
    expect(d.local.has(ATTEMPTS_KEY)).toBe(false);
    for (const p of [note, reloaded]) expect(p.status()).toBe("unlocked");
    expect(server.calls.filter((c) => c === "verify")).toHaveLength(0);
  });

  it("refuses malformed PINs without the server, and unlock only applies while locked", async () => {
    const d = new Device(server);
    const p = await d.started();
    expect(await p.configurePin("12345")).toEqual({ ok: false, reason: "unknown" });
    expect(await p.configurePin("12345a")).toEqual({ ok: false, reason: "unknown" });
    expect(server.calls).toEqual(["get"]);
    await p.configurePin("123456");
    expect(await p.unlock("123456")).toEqual({ ok: false, reason: "wrong-pin" });
    p.lock();
    expect(await p.unlock("1234567")).toEqual({ ok: false, reason: "wrong-pin" });
  });

  it("reports each kind of save failure, with the server's delay when throttled", async () => {
    const d = new Device(server);
    const p = await d.started();
    const cases: Array<[ConnectError | "offline", unknown]> = [
      [new ConnectError("no key", Code.FailedPrecondition), { ok: false, reason: "pepper-missing" }],
      [new ConnectError("slow down", Code.ResourceExhausted, { "retry-after-seconds": "17" }), { ok: false, reason: "rate-limited", retryAfterSeconds: 17 }],
      ["offline", { ok: false, reason: "network" }],
      [new ConnectError("denied", Code.PermissionDenied), { ok: false, reason: "unknown" }],
    ];
    for (const [failure, result] of cases) {
      server.offline = failure === "offline";
      server.failNext = failure === "offline" ? null : failure;
      expect(await p.configurePin("123456")).toEqual(result);
      expect(p.status()).toBe("unconfigured");
      expect(d.blob).toBeNull();
    }
  });

  it("an unreadable stored record counts as none until the server names the PIN", async () => {
    const d = new Device(server);
    await (await d.started()).configurePin("123456");
    const other = new Device(server);
    other.failLoad = true;
    const p = other.page();
    await p.hydrate();
    expect(p.status()).toBe("unconfigured");
    await p.reconcile();
    expect(p.status()).toBe("unlocked");
  });
});

describe("app lock across devices", () => {
  it("a device that got the PIN from the server needs the server for its first unlock, then works offline", async () => {
    const a = new Device(server);
    await (await a.started()).configurePin("123456");
    const b = new Device(server);
    const p = await b.started();
    expect(p.status()).toBe("unlocked");
    expect(b.record()).toMatchObject({ v: 2, hashB64: "", generation: 1 });
    expect(await p.verifyOnDevice("123456")).toBe("wrong-pin");

    p.lock();
    server.offline = true;
    expect(await p.unlock("123456")).toEqual({ ok: false, reason: "network" });
    server.offline = false;
    expect(await p.unlock("654321")).toEqual({ ok: false, reason: "wrong-pin" });
    expect(await p.unlock("123456")).toEqual({ ok: true });
    expect(b.record().hashB64).not.toBe("");
    expect(await p.verifyOnDevice("123456")).toBe("ok");

    p.lock();
    server.offline = true;
    expect(await p.unlock("123456")).toEqual({ ok: true });
  });

  it("the server's throttle is passed on and does not count as a wrong PIN", async () => {
    await (await new Device(server).started()).configurePin("123456");
    const b = new Device(server);
    const p = await b.started();
    p.lock();
    server.failNext = new ConnectError("wait", Code.ResourceExhausted, { "retry-after-seconds": "60" });
    expect(await p.unlock("123456")).toEqual({ ok: false, reason: "rate-limited", retryAfterSeconds: 60 });
    expect(b.local.has(ATTEMPTS_KEY)).toBe(false);
  });

  it("a PIN changed elsewhere replaces the record and drops the cached hash; removed elsewhere, the device forgets it", async () => {
    const a = new Device(server);
    const pa = await a.started();
    await pa.configurePin("123456");
    pa.lock();
    const b = new Device(server);
    await b.started();
    await (await b.started()).configurePin("999999"); // generation 2

    // Device A starts again, locked: the new record arrives, the phase stays, the old hash no longer opens.
    const again = await a.started();
    expect(again.status()).toBe("locked");
    expect(a.record()).toMatchObject({ generation: 2, hashB64: "" });
    expect(a.posted).toContainEqual({ type: "cache-invalidate" });
    expect(await again.unlock("123456")).toEqual({ ok: false, reason: "wrong-pin" });
    expect(await again.unlock("999999")).toEqual({ ok: true });

    await (await b.started()).clearCredentialAndStorage();
    expect(b.record()).toBeNull();
    again.lock();
    const third = await a.started();
    expect(third.status()).toBe("unconfigured");
    expect(a.record()).toBeNull();
    expect(a.local.has(LOCK_STATE_KEY)).toBe(false);
    expect(again.status()).toBe("unconfigured");
  });

  it("a first unlock of a PIN the server no longer knows asks to go online and forgets it", async () => {
    await (await new Device(server).started()).configurePin("123456");
    const b = new Device(server);
    const p = await b.started();
    p.lock();
    server.cred = null;
    expect(await p.unlock("123456")).toEqual({ ok: false, reason: "needs-online" });
    expect(p.status()).toBe("unconfigured");
    expect(b.blob).toBeNull();
  });

  it("migrates a version 1 record the server has never seen", async () => {
    const d = new Device(server);
    const hash = createHash("sha256").update("123456|c2FsdA==|1000").digest("base64");
    d.blob = JSON.stringify({ v: 1, saltB64: "c2FsdA==", iterations: 1000, hashB64: hash });
    const p = await d.started();
    expect(server.cred).toMatchObject({ salt: "c2FsdA==", iterations: 1000, hash, generation: 1 });
    expect(d.record()).toMatchObject({ v: 2, hashB64: hash, generation: 1 });
    p.lock();
    server.offline = true;
    expect(await p.unlock("123456")).toEqual({ ok: true });
  });

  it("removing the PIN needs the server; one already gone counts as removed", async () => {
    const d = new Device(server);
    const p = await d.started();
    await p.configurePin("123456");
    server.offline = true;
    await expect(p.clearCredentialAndStorage()).rejects.toThrow("app_lock.clear_failed:network");
    expect(p.status()).toBe("unlocked");
    server.offline = false;
    server.cred = null;
    await p.clearCredentialAndStorage();
    expect(p.status()).toBe("unconfigured");
    expect(d.posted).toContainEqual({ type: "clear" });
  });
});
