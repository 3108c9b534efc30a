// One seeded run of devices sharing memos: two or three devices of one account (each its own store, sync
// engine and SQLite file) and one stand-in server. Devices append lines, edit lines in place (so the same
// line edited on two devices leaves a conflict block, and later edits land above, below and inside old
// blocks), create and delete memos, and delete shared memos while others edit them; devices and the server
// are killed at random points and requests fail. Then calm: every device syncs until nothing is left.
//
// The promise checked: every line a device committed is on the server (in its memo or a conflict copy) or
// still queued on that device, unless a device deleted the memo while that line was in its own copy; every
// deletion of a memo of its own reached the server; and all devices hold what the server holds.

import { appendFileSync } from "node:fs";
import type { Profile } from "./testing/profile";
import { seededRandom } from "./testing/profile";
import { World } from "./testing/world";

const MARKER = /^(<<<<<<< |=======$|>>>>>>> )/;

export interface SeedResult {
  seed: number;
  devices: number;
  /** Lines committed over all devices. */
  committed: number;
  /** Problems found: lost lines, deletions that never arrived, devices that did not converge. */
  problems: string[];
  lost: number;
  converged: boolean;
}

interface Ledger {
  /** token -> memo it was written into */
  tokens: Map<string, string>;
  scratch: Set<string>;
  deleted: Set<string>;
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The run's own calls to the server (not the devices'): a connection reset by a restart is tried again. */
async function steady<T>(call: () => Promise<T>): Promise<T> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await call();
    } catch (e) {
      if (attempt >= 5) throw e;
      await pause(200 * attempt);
    }
  }
}

function death(p: Profile): Promise<"killed"> {
  return new Promise((resolve) => {
    const check = () => (p.faults.killed ? resolve("killed") : setTimeout(check, 2));
    check();
  });
}

/** A local edit through the store's local-write rule, built from the row as the store read it. */
async function edit(p: Profile, name: string, change: (content: string) => string | null): Promise<boolean> {
  const outcome = await p.m.applyRowEvent(name, { kind: "local-edit" }, async (row) => {
    if (row.sync_status === "deleted") return null;
    const content = change(row.content ?? "");
    if (content === null) return null;
    return { sets: ["content = ?", "update_time = ?"], values: [content, Math.floor(Date.now() / 1000)] };
  });
  return outcome.done && outcome.plan.kind === "set" && outcome.row?.sync_status !== "deleted";
}

/** Lines a device may edit in place: text lines, never the markers of a block. */
function editableLines(content: string): number[] {
  return content.split("\n").flatMap((l, i) => (l.trim() !== "" && !MARKER.test(l) ? [i] : []));
}

export class SharedRun {
  private world!: World;
  /** Tokens that were in a device's copy of a memo when that device deleted it: they may go. */
  private knowinglyDeleted = new Set<string>();

  async start(): Promise<this> {
    this.world = await new World().start();
    return this;
  }

  close(): Promise<void> {
    return this.world.close();
  }

  private async op(p: Profile, rnd: () => number, ledger: Ledger, shared: string[], tag: string): Promise<void> {
    const token = `tok-${tag}`;
    const pick = <T>(xs: T[]) => xs[Math.floor(rnd() * xs.length)];
    const r = rnd();
    const live = shared.filter((n) => !ledger.deleted.has(n));
    if (r < 0.35 && live.length > 0) {
      const name = pick(live);
      const top = rnd() < 0.3;
      if (await edit(p, name, (c) => (top ? `${token}\n${c}` : `${c}\n${token}`))) ledger.tokens.set(token, name);
    } else if (r < 0.65 && live.length > 0) {
      // In place: same lines on two devices make conflict blocks; later edits land in and around them.
      const name = pick(live);
      const choice = rnd();
      if (
        await edit(p, name, (c) => {
          const lines = c.split("\n");
          const editable = editableLines(c);
          if (editable.length === 0) return null;
          const i = editable[Math.floor(choice * editable.length)];
          lines[i] = `${lines[i]} ${token}`;
          return lines.join("\n");
        })
      ) {
        ledger.tokens.set(token, name);
      }
    } else if (r < 0.75) {
      const memo = await p.m.createLocalMemo({ content: `new memo\n${token}` });
      ledger.tokens.set(token, memo.name);
    } else if (r < 0.83) {
      const memo = await p.m.createLocalMemo({ content: `scratch ${tag}` });
      ledger.scratch.add(memo.name);
    } else if (r < 0.91) {
      const mine = [...ledger.scratch].filter((n) => !ledger.deleted.has(n));
      if (mine.length === 0) return;
      const name = pick(mine);
      if (await p.row(name)) {
        await p.m.deleteLocalMemo(name);
        ledger.deleted.add(name);
      }
    } else if (live.length > 0 && rnd() < 0.5) {
      // A shared memo deleted here while other devices may be editing it.
      const name = pick(live);
      const row = await p.row(name);
      if (!row || row.sync_status === "deleted") return;
      for (const t of (row.content ?? "").match(/tok-[\w-]+/g) ?? []) this.knowinglyDeleted.add(t);
      await p.m.deleteLocalMemo(name);
      ledger.deleted.add(name);
    }
    p.m.scheduleSync(Math.floor(rnd() * 50));
  }

  async run(seed: number, rounds = 4): Promise<SeedResult> {
    const rnd = seededRandom(seed);
    const count = rnd() < 0.5 ? 2 : 3;
    const account = await steady(() => this.world.account());
    const devices: Profile[] = [];
    for (let i = 0; i < count; i++) devices.push(await steady(() => this.world.profile(account)));
    const name = (p: Profile) => `device ${devices.indexOf(p)}`;
    const ledgers = new Map<Profile, Ledger>(devices.map((p) => [p, { tokens: new Map(), scratch: new Set(), deleted: new Set() }]));

    const shared: string[] = [];
    for (let i = 0; i < 3; i++) {
      const token = `tok-${seed}-init-${i}`;
      const memo = await devices[0].m.createLocalMemo({ content: `memo ${i}\nfirst line\n${token}\nlast line` });
      shared.push(memo.name);
      for (const l of ledgers.values()) l.tokens.set(token, memo.name);
    }
    // A server restart of the previous seed can leave a pooled connection that resets once: tried again.
    for (const p of devices) await steady(() => p.cycle());
    for (const p of devices) await steady(() => p.cycle());

    let opNo = 0;
    for (let round = 0; round < rounds; round++) {
      for (const p of devices) {
        if (p.faults.killed) await p.restart();
        Object.assign(p.faults, {
          random: rnd,
          steps: 0,
          killAt: rnd() < 0.4 ? 1 + Math.floor(rnd() * 90) : Infinity,
          failRate: rnd() * 0.15,
        });
      }
      // Now and then the server dies mid-round and comes back a little later.
      const serverKill =
        rnd() < 0.3
          ? (async () => {
              await pause(Math.floor(rnd() * 60));
              await this.world.stopServer();
              await pause(20 + Math.floor(rnd() * 150));
              await this.world.resumeServer();
            })()
          : Promise.resolve();

      const work = devices.map(async (p) => {
        const dead = death(p);
        const cycle = Promise.race([p.cycle().catch(() => {}), dead]);
        const n = 2 + Math.floor(rnd() * 5);
        for (let i = 0; i < n && !p.faults.killed; i++) {
          const op = this.op(p, rnd, ledgers.get(p)!, shared, `${seed}-${round}-${++opNo}d${devices.indexOf(p)}`);
          await Promise.race([op, dead]).catch(() => {});
          await pause(Math.floor(rnd() * 8));
        }
        await Promise.race([cycle, pause(20_000)]);
        await Promise.race([p.m.settleSyncCycles(), dead, pause(20_000)]);
      });
      await Promise.all([...work, serverKill]);
    }

    // Calm: everyone alive, no faults, cycles until nothing is left to push anywhere.
    for (const p of devices) {
      if (p.faults.killed) await p.restart();
      Object.assign(p.faults, { failRate: 0, killAt: Infinity });
    }
    const unsynced = async (p: Profile) => (await p.rows()).filter((r) => r.sync_status !== "synced");
    for (let i = 0; i < 10; i++) {
      for (const p of devices) {
        await p.cycle().catch(() => {});
        await p.m.settleSyncCycles();
      }
      const waiting = await Promise.all(devices.map(unsynced));
      if (waiting.every((w) => w.length === 0)) break;
    }
    // One more pull everywhere so the last pushes reach every device. A cycle asked for while one runs
    // joins the running one and queues another: the queued one is the pull that counts.
    for (const p of devices) {
      await p.cycle().catch(() => {});
      await p.m.settleSyncCycles();
    }

    const client = await steady(() => this.world.client(account));
    const serverMemos = new Map<string, string>();
    for (const state of [1, 2]) {
      let pageToken = "";
      do {
        const page = await steady(() => client.listMemos({ pageSize: 500, pageToken, state }));
        for (const m of page.memos) serverMemos.set(m.name, m.content);
        pageToken = page.nextPageToken;
      } while (pageToken);
    }
    const serverText = [...serverMemos.values()].join("\n");

    const problems: string[] = [];
    let lost = 0;
    let committed = 0;
    for (const [p, ledger] of ledgers) {
      const queued = (await unsynced(p)).map((r) => r.content).join("\n");
      for (const [token, memo] of ledger.tokens) {
        committed++;
        if (serverText.includes(token) || queued.includes(token) || this.knowinglyDeleted.has(token)) continue;
        lost++;
        problems.push(`seed ${seed}: ${name(p)} lost ${token} (written into ${memo})`);
      }
      for (const memo of ledger.deleted) {
        if (!shared.includes(memo) && serverMemos.has(memo)) problems.push(`seed ${seed}: ${name(p)}'s deletion of ${memo} never reached the server`);
      }
    }
    let converged = true;
    for (const p of devices) {
      const rows = await p.rows();
      const stuck = rows.filter((r) => r.sync_status !== "synced");
      const differ = rows.filter((r) => r.sync_status === "synced" && serverMemos.get(r.name) !== r.content);
      const missing = [...serverMemos.keys()].filter((n) => !rows.some((r) => r.name === n));
      if (stuck.length + differ.length + missing.length > 0) {
        converged = false;
        problems.push(`seed ${seed}: ${name(p)} did not converge (${stuck.length} unsynced, ${differ.length} differ, ${missing.length} missing)`);
      }
    }
    for (const p of devices) await p.close();
    return { seed, devices: count, committed, problems, lost, converged };
  }
}

const SEED_TIME_LIMIT_MS = 300_000;
/** A file that gets one line per finished seed (long runs can be watched, and read if cut short). */
const LOG = process.env.QV_SYNC_FAULT_LOG ?? "";

/** Runs seeds on `workers` worlds side by side; each world runs its seeds one after another. */
export async function runSharedSeeds(seeds: number[], workers = 4): Promise<SeedResult[]> {
  const results: SeedResult[] = [];
  let next = 0;
  await Promise.all(
    Array.from({ length: Math.min(workers, seeds.length) }, async () => {
      let run = await new SharedRun().start();
      try {
        while (next < seeds.length) {
          const seed = seeds[next++];
          const stuck = pause(SEED_TIME_LIMIT_MS).then((): SeedResult => ({
            seed, devices: 0, committed: 0, lost: 0, converged: false, problems: [`seed ${seed}: never settled`],
          }));
          const ran = run.run(seed).catch((e: unknown): SeedResult => ({
            seed, devices: 0, committed: 0, lost: 0, converged: false, problems: [`seed ${seed}: the run failed: ${(e as Error)?.stack ?? e}`],
          }));
          const result = await Promise.race([ran, stuck]);
          results.push(result);
          if (LOG) appendFileSync(LOG, `${JSON.stringify({ seed, devices: result.devices, committed: result.committed, lost: result.lost, converged: result.converged, problems: result.problems })}\n`);
          if (result.problems.length > 0) {
            // A run that failed or hung may still be going: the next seed gets a world of its own.
            void run.close().catch(() => {});
            run = await new SharedRun().start();
          }
        }
      } finally {
        await run.close();
      }
    }),
  );
  return results.sort((a, b) => a.seed - b.seed);
}
