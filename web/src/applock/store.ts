// The app lock of one page: the phase, the stored record, the hash this page may verify against offline,
// and the server's word on the PIN. Every window's page runs one; a broadcast channel keeps their phases
// in step. Failed attempts and the cooldown live in local storage, which every window shares and a reload
// keeps, so neither a second window nor a reload starts the count again.
import {
  COOLDOWN_MS,
  MAX_ATTEMPTS,
  NEW_ITERATIONS,
  generationOf,
  normalizePin,
  parseCredentialRecord,
  type CredentialRecord,
  type LockPhase,
  type RecordV2,
} from "./record";
import { classifyFailure, type FailureClass } from "./failures";

export const LOCK_STATE_KEY = "quorvale-app-lock-state";
export const ATTEMPTS_KEY = "quorvale-app-lock-attempts";
export const CHANNEL_NAME = "quorvale-app-lock";

export type ChannelMessage = { type: "lock" | "unlock" | "clear" | "cache-invalidate" };

export interface AppLockServer {
  getMetadata(): Promise<{ salt: string; iterations: number; generation: number }>;
  set(salt: string, iterations: number, clientHash: string): Promise<{ generation: number }>;
  remove(): Promise<void>;
  verify(clientHash: string): Promise<{ ok: boolean; generation: number }>;
}

export interface AppLockDeps {
  storage: { load(): Promise<string | null>; save(text: string): Promise<void>; clear(): Promise<void> };
  server: AppLockServer;
  /** Posts to the other windows; `listen` hears theirs. */
  channel: { post(m: ChannelMessage): void; listen(fn: (m: unknown) => void): void } | null;
  local: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  /** Told when another window changed the shared attempts. */
  onSharedChange?(fn: () => void): void;
  now(): number;
  derive(pin: string, saltB64: string, iterations: number): Promise<string>;
  matches(a: string, b: string): boolean;
  randomSalt(): string;
}

export type UnlockResult =
  | { ok: true }
  | { ok: false; reason: "wrong-pin" | "cooldown" | "network" | "needs-online" }
  | { ok: false; reason: "rate-limited"; retryAfterSeconds: number };

export type ConfigureResult =
  | { ok: true }
  | { ok: false; reason: "unknown" | "pepper-missing" | "network" }
  | { ok: false; reason: "rate-limited"; retryAfterSeconds: number };

export interface AppLockSnapshot {
  phase: LockPhase;
  hydrated: boolean;
  credential: CredentialRecord | null;
  hasCachedHash: boolean;
  cooldownUntilMs: number | null;
  verifying: boolean;
}

interface Attempts {
  attempts: number;
  cooldownUntil: number | null;
}

export class AppLockStore {
  private phase: LockPhase = "unconfigured";
  private hydrated = false;
  private credential: CredentialRecord | null = null;
  private cachedHash: string | null = null;
  private verifying = false;
  private hydration: Promise<void> | null = null;
  private reconciliation: Promise<void> | null = null;
  private listeners = new Set<() => void>();
  private snap: AppLockSnapshot | null = null;

  constructor(private readonly deps: AppLockDeps) {
    deps.channel?.listen((m) => this.onMessage(m));
    deps.onSharedChange?.(() => this.changed());
  }

  // ---- reading

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  snapshot = (): AppLockSnapshot => {
    if (!this.snap) {
      this.snap = {
        phase: this.phase,
        hydrated: this.hydrated,
        credential: this.credential,
        hasCachedHash: this.credential !== null && this.cachedHash !== null,
        cooldownUntilMs: this.readAttempts().cooldownUntil,
        verifying: this.verifying,
      };
    }
    return this.snap;
  };

  /** The phase once hydrated, else null. */
  status = (): LockPhase | null => (this.hydrated ? this.phase : null);

  getCooldownRemainingMs = (): number => {
    const until = this.readAttempts().cooldownUntil;
    return until === null ? 0 : Math.max(0, until - this.deps.now());
  };

  private changed(): void {
    this.snap = null;
    for (const l of [...this.listeners]) l();
  }

  // ---- shared attempts

  private readAttempts(): Attempts {
    try {
      const raw = this.deps.local?.getItem(ATTEMPTS_KEY);
      if (!raw) return { attempts: 0, cooldownUntil: null };
      const v = JSON.parse(raw) as Partial<Attempts>;
      const attempts = Number.isInteger(v.attempts) && (v.attempts as number) > 0 ? (v.attempts as number) : 0;
      const until = typeof v.cooldownUntil === "number" && Number.isFinite(v.cooldownUntil) ? v.cooldownUntil : null;
      return { attempts, cooldownUntil: until };
    } catch {
      return { attempts: 0, cooldownUntil: null };
    }
  }

  private writeAttempts(a: Attempts): void {
    try {
      if (a.attempts === 0 && a.cooldownUntil === null) this.deps.local?.removeItem(ATTEMPTS_KEY);
      else this.deps.local?.setItem(ATTEMPTS_KEY, JSON.stringify(a));
    } catch {
      // storage unavailable: the count lives no longer than this call
    }
  }

  private writeLockState(state: "locked" | "unlocked" | null): void {
    try {
      if (state === null) this.deps.local?.removeItem(LOCK_STATE_KEY);
      else this.deps.local?.setItem(LOCK_STATE_KEY, state);
    } catch {
      // ignored
    }
  }

  private post(type: ChannelMessage["type"]): void {
    try {
      this.deps.channel?.post({ type });
    } catch {
      // a closed channel: the other windows catch up at their next start
    }
  }

  private async store(record: RecordV2): Promise<void> {
    try {
      await this.deps.storage.save(JSON.stringify(record));
    } catch (e) {
      console.warn("[app-lock] saving the credential failed:", e);
    }
  }

  private resetLocal(): void {
    this.writeAttempts({ attempts: 0, cooldownUntil: null });
    this.cachedHash = null;
    this.credential = null;
    this.phase = "unconfigured";
  }

  // ---- start

  /** Reads the stored record once per page. */
  hydrate(): Promise<void> {
    if (!this.hydration) {
      this.hydration = (async () => {
        let text: string | null = null;
        try {
          text = await this.deps.storage.load();
        } catch (e) {
          console.warn("[app-lock] reading the credential failed:", e);
        }
        const record = parseCredentialRecord(text);
        if (record) {
          this.credential = record;
          this.cachedHash = record.hashB64 !== "" ? record.hashB64 : null;
          let state: string | null = null;
          try {
            state = this.deps.local?.getItem(LOCK_STATE_KEY) ?? null;
          } catch {
            // reads as unlocked
          }
          this.phase = state === "locked" ? "locked" : "unlocked";
        } else {
          this.credential = null;
          this.cachedHash = null;
          this.phase = "unconfigured";
        }
        this.hydrated = true;
        this.changed();
      })();
    }
    return this.hydration;
  }

  /** Brings the local record in line with the server's, once per page after hydration. */
  reconcile(): Promise<void> {
    if (!this.reconciliation) this.reconciliation = this.hydrate().then(() => this.reconcileNow());
    return this.reconciliation;
  }

  private async reconcileNow(): Promise<void> {
    let meta: { salt: string; iterations: number; generation: number } | null = null;
    let failure: FailureClass | null = null;
    try {
      meta = await this.deps.server.getMetadata();
    } catch (e) {
      failure = classifyFailure(e);
    }
    const local = this.credential;
    if (meta) {
      const fromServer: RecordV2 = {
        v: 2,
        saltB64: meta.salt,
        iterations: meta.iterations,
        hashB64: "",
        generation: meta.generation,
        updatedTs: this.deps.now(),
      };
      if (!local) {
        this.credential = fromServer;
        this.cachedHash = null;
        await this.store(fromServer);
        this.writeLockState("unlocked");
        this.phase = "unlocked";
        this.changed();
      } else if (generationOf(local) !== meta.generation) {
        this.credential = fromServer;
        this.cachedHash = null;
        await this.store(fromServer);
        this.post("cache-invalidate");
        this.changed();
      }
      return;
    }
    if (failure?.kind !== "not_found" || !local) return;
    if (local.v === 1) {
      try {
        const { generation } = await this.deps.server.set(local.saltB64, local.iterations, local.hashB64);
        const migrated: RecordV2 = { v: 2, saltB64: local.saltB64, iterations: local.iterations, hashB64: local.hashB64, generation, updatedTs: this.deps.now() };
        this.credential = migrated;
        this.cachedHash = migrated.hashB64;
        await this.store(migrated);
        this.changed();
      } catch {
        // stays version 1 until a later start
      }
      return;
    }
    // The PIN was removed on another device.
    await this.forgetEverywhere();
  }

  private async forgetEverywhere(): Promise<void> {
    try {
      await this.deps.storage.clear();
    } catch {
      // ignored: the next start asks the server again
    }
    this.writeLockState(null);
    this.resetLocal();
    this.post("clear");
    this.changed();
  }

  private onMessage(m: unknown): void {
    if (typeof m !== "object" || m === null) return;
    const type = (m as { type?: unknown }).type;
    if (type === "lock") this.phase = "locked";
    else if (type === "unlock") {
      if (this.phase === "locked") this.phase = "unlocked";
    } else if (type === "clear") this.resetLocal();
    else if (type === "cache-invalidate") this.cachedHash = null;
    else return;
    this.changed();
  }

  // ---- actions

  lock = (): void => {
    if (this.phase !== "unlocked") return;
    this.phase = "locked";
    this.writeLockState("locked");
    this.post("lock");
    this.changed();
  };

  async unlock(pin: string): Promise<UnlockResult> {
    if (this.phase !== "locked") return { ok: false, reason: "wrong-pin" };
    const shared = this.readAttempts();
    if (shared.cooldownUntil !== null) {
      if (shared.cooldownUntil > this.deps.now()) return { ok: false, reason: "cooldown" };
      this.writeAttempts({ attempts: 0, cooldownUntil: null });
    }
    const digits = normalizePin(pin);
    const record = this.credential;
    if (digits === null || !record) return { ok: false, reason: "wrong-pin" };
    this.verifying = true;
    this.changed();
    try {
      if (record.v === 1) {
        const h = await this.deps.derive(digits, record.saltB64, record.iterations);
        return this.deps.matches(h, record.hashB64) ? this.succeed(h) : this.fail();
      }
      if (this.cachedHash !== null) {
        const cached = this.cachedHash;
        const h = await this.deps.derive(digits, record.saltB64, record.iterations);
        return this.deps.matches(h, cached) ? this.succeed(cached) : this.fail();
      }
      const h = await this.deps.derive(digits, record.saltB64, record.iterations);
      let answer: { ok: boolean; generation: number };
      try {
        answer = await this.deps.server.verify(h);
      } catch (e) {
        const f = classifyFailure(e);
        if (f.kind === "rate_limited") return { ok: false, reason: "rate-limited", retryAfterSeconds: f.retryAfterSeconds };
        if (f.kind === "not_found") {
          await this.forgetEverywhere();
          return { ok: false, reason: "needs-online" };
        }
        return { ok: false, reason: "network" };
      }
      if (!answer.ok) return this.fail();
      const verified: RecordV2 = { ...record, hashB64: h, generation: answer.generation, updatedTs: this.deps.now() };
      this.credential = verified;
      await this.store(verified);
      return this.succeed(h);
    } finally {
      this.verifying = false;
      this.changed();
    }
  }

  private succeed(hash: string): UnlockResult {
    this.writeAttempts({ attempts: 0, cooldownUntil: null });
    this.cachedHash = hash;
    this.writeLockState("unlocked");
    this.post("unlock");
    this.phase = "unlocked";
    return { ok: true };
  }

  private fail(): UnlockResult {
    const attempts = this.readAttempts().attempts + 1;
    if (attempts >= MAX_ATTEMPTS) {
      this.writeAttempts({ attempts: 0, cooldownUntil: this.deps.now() + COOLDOWN_MS });
      return { ok: false, reason: "cooldown" };
    }
    this.writeAttempts({ attempts, cooldownUntil: null });
    return { ok: false, reason: "wrong-pin" };
  }

  async configurePin(pin: string): Promise<ConfigureResult> {
    const digits = normalizePin(pin);
    if (digits === null) return { ok: false, reason: "unknown" };
    const salt = this.deps.randomSalt();
    const h = await this.deps.derive(digits, salt, NEW_ITERATIONS);
    let generation: number;
    try {
      generation = (await this.deps.server.set(salt, NEW_ITERATIONS, h)).generation;
    } catch (e) {
      const f = classifyFailure(e);
      if (f.kind === "pepper_missing") return { ok: false, reason: "pepper-missing" };
      if (f.kind === "rate_limited") return { ok: false, reason: "rate-limited", retryAfterSeconds: f.retryAfterSeconds };
      if (f.kind === "network") return { ok: false, reason: "network" };
      return { ok: false, reason: "unknown" };
    }
    const record: RecordV2 = { v: 2, saltB64: salt, iterations: NEW_ITERATIONS, hashB64: h, generation, updatedTs: this.deps.now() };
    this.credential = record;
    await this.store(record);
    this.cachedHash = h;
    this.writeAttempts({ attempts: 0, cooldownUntil: null });
    this.writeLockState("unlocked");
    this.phase = "unlocked";
    this.changed();
    return { ok: true };
  }

  /** Removes the PIN everywhere; rejects with "app_lock.clear_failed:" and the failure class. */
  async clearCredentialAndStorage(): Promise<void> {
    try {
      await this.deps.server.remove();
    } catch (e) {
      const f = classifyFailure(e);
      if (f.kind !== "not_found") throw new Error(`app_lock.clear_failed:${f.kind}`);
    }
    await this.forgetEverywhere();
  }

  /** Sign-out: the stored record goes; the phase and the server's credential stay. */
  async clearStoredRecord(): Promise<void> {
    await this.deps.storage.clear();
  }

  /** The PIN checked against the stored record on this device alone (the PIN dialog's check). */
  async verifyOnDevice(pin: string): Promise<"ok" | "invalid" | "no-credential" | "wrong-pin"> {
    const digits = normalizePin(pin);
    if (digits === null) return "invalid";
    const record = this.credential;
    if (!record) return "no-credential";
    if (record.hashB64 === "") return "wrong-pin";
    const h = await this.deps.derive(digits, record.saltB64, record.iterations);
    return this.deps.matches(h, record.hashB64) ? "ok" : "wrong-pin";
  }
}
