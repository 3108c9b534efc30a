// One stand-in server on loopback with a scratch directory, and the profiles of a test signed in to it.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer, type RunningServer, type ServerOptions } from "@quorvale/server";
import type { SqlDriver } from "../../../src/store/db";
import { createAccount, directClient, Profile, signIn, type Account, type Entry } from "./profile";

export interface WorldOptions {
  server?: Partial<ServerOptions>;
  /**
   * Databases other than fresh files: profile n uses `databases[n % length]`. A database is emptied when a
   * new profile takes it, and the profile that had it before is stopped first.
   */
  databases?: ((m: Entry) => Promise<SqlDriver>)[];
}

export class World {
  server!: RunningServer;
  dir = mkdtempSync(join(tmpdir(), "qv-sync-"));
  private profiles: Profile[] = [];
  private dbs = 0;
  private holders = new Map<number, Profile>();
  private options: Partial<ServerOptions>;

  constructor(private world: WorldOptions = {}) {
    this.options = world.server ?? {};
  }

  async start(): Promise<this> {
    this.server = await startServer({ dataDir: join(this.dir, "server"), port: 0, log: () => {}, ...this.options });
    return this;
  }

  /** Stops the server; `resume` brings it back on the same address with the same data. */
  async stopServer(): Promise<void> {
    await this.server.close();
  }

  async resumeServer(): Promise<void> {
    this.server = await startServer({ dataDir: join(this.dir, "server"), port: this.server.port, log: () => {}, ...this.options });
  }

  get url(): string {
    return this.server.url;
  }

  account(): Promise<Account> {
    return createAccount(this.url);
  }

  /** A started profile of the account with a database file of its own. */
  async profile(account: Account, options: { online?: boolean; token?: string } = {}): Promise<Profile> {
    const n = this.dbs++;
    const shared = this.world.databases;
    const slot = shared ? n % shared.length : -1;
    if (shared) await this.holders.get(slot)?.close();
    const p = new Profile({
      serverUrl: this.url,
      account,
      dbPath: join(this.dir, `profile-${n}.db`),
      ...(shared ? { openDriver: shared[slot], wipe: true } : {}),
      ...options,
    });
    if (shared) this.holders.set(slot, p);
    await p.start();
    this.profiles.push(p);
    return p;
  }

  /** Two profiles (two devices) of one new account. */
  async pair(): Promise<[Profile, Profile, Account]> {
    const account = await this.account();
    // Sessions first, side by side: signing in is the slow part.
    const [ta, tb] = await Promise.all([signIn(this.url, account), signIn(this.url, account)]);
    const a = await this.profile(account, { token: ta });
    const b = await this.profile(account, { token: tb });
    return [a, b, account];
  }

  async client(account: Account) {
    return directClient(this.url, await signIn(this.url, account));
  }

  async close(): Promise<void> {
    for (const p of this.profiles) await p.close();
    await this.server.close().catch(() => {});
    rmSync(this.dir, { recursive: true, force: true });
  }
}

export async function waitFor<T>(check: () => Promise<T | undefined | false> | T | undefined | false, ms = 5000, what = "condition"): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 15));
  }
}
