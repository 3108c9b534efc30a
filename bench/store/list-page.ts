// One page of the default home list from the local store, against a bare SQLite query returning the same
// page, at 1,000 / 10,000 / 50,000 memos (about 20 % with attachments).
// Run from the repo root: npx tsx bench/store/list-page.ts

import { configureStore, listMemosSource, setLocalDbFactory, setLocalStoreUser } from "../../web/src/store/index";
import { openTempNodeDriver } from "../../web/src/store/nodeDriver";
import { BARE_PAGE } from "../sync/bareRows";

const USER = "users/7";
const WORDS = "memo note idea plan link task code read write think sync local merge tag list page".split(" ");

function rand(seed: number): () => number {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

function fill(raw: import("better-sqlite3").Database, n: number): void {
  const r = rand(n);
  const memo = raw.prepare(
    "INSERT INTO memo (name, creator, create_time, update_time, display_time, content, tags, snippet, payload, base_content, base_update_time) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
  );
  const att = raw.prepare("INSERT INTO attachment (name, memo_name, filename, type, size, sync_status) VALUES (?,?,?,?,?, 'synced')");
  raw.transaction(() => {
    for (let i = 0; i < n; i++) {
      const words = Array.from({ length: 40 + Math.floor(r() * 200) }, () => WORDS[Math.floor(r() * WORDS.length)]);
      const content = `${words.slice(0, 8).join(" ")}\n${words.join(" ")} #${WORDS[i % WORDS.length]}`;
      const k = r();
      const payload =
        k < 0.02 ? '{"collection":true}' : k < 0.03 ? '{"article":{"style":"long"}}' : k < 0.5 ? '{"property":{"hasLink":false,"hasTaskList":true,"hasCode":false,"hasIncompleteTasks":true}}' : "{}";
      const t = 1_600_000_000 + i * 60 + Math.floor(r() * 30);
      const name = `memos/m${String(i).padStart(6, "0")}`;
      memo.run(name, USER, t, t, t, content, `["${WORDS[i % WORDS.length]}"]`, content.slice(0, 100), payload, content, t);
      if (r() < 0.2) {
        const count = 1 + Math.floor(r() * 3);
        for (let a = 0; a < count; a++) att.run(`attachments/a${i}_${a}`, name, `p${a}.jpg`, a === 2 ? "audio/mp4" : "image/jpeg", 100_000);
      }
    }
  })();
}

/** Medians of interleaved runs, so drift of a shared machine hits every contender alike. */
async function medians(runs: number, fns: (() => unknown)[], warm = 30): Promise<number[]> {
  for (const fn of fns) for (let i = 0; i < warm; i++) await fn();
  const samples = fns.map(() => [] as number[]);
  for (let i = 0; i < runs; i++) {
    for (let k = 0; k < fns.length; k++) {
      const t0 = performance.now();
      await fns[k]();
      samples[k].push(performance.now() - t0);
    }
  }
  return samples.map((s) => s.sort((a, b) => a - b)[Math.floor(s.length / 2)]);
}

async function main(): Promise<void> {
  configureStore({ isShellWindow: () => true, isOnline: () => false });
  setLocalStoreUser(USER);
  console.log("memos   store page   bare page   bare+attachments   ratio(store/bare)   in-memory path (unknown order)");
  for (const n of [1_000, 10_000, 50_000]) {
    const driver = openTempNodeDriver();
    fill(driver.raw, n);
    setLocalDbFactory(async () => driver);

    const bareStmt = driver.raw.prepare(BARE_PAGE);
    const storePage = await listMemosSource({});
    const barePage = bareStmt.all(USER, "NORMAL", 50) as { name: string }[];
    if (storePage.memos.map((m) => m.name).join() !== barePage.map((r) => r.name).join()) throw new Error("pages differ");

    const attStmt = driver.raw.prepare(
      `SELECT name, memo_name, filename, type, size, voice_transcript, pending_transcript, voice_marks, voice_timeline, voice_duration_seconds FROM attachment WHERE sync_status NOT IN ('pending_delete') AND memo_name IN (${barePage.map(() => "?").join(",")})`,
    );
    const [store, bare, bareAtt] = await medians(300, [
      () => listMemosSource({}),
      () => bareStmt.all(USER, "NORMAL", 50),
      () => attStmt.all(...(bareStmt.all(USER, "NORMAL", 50) as { name: string }[]).map((r) => r.name)),
    ]);
    // What reading every row and filtering in memory costs (the unknown order field forces that path).
    const [inMemory] = await medians(n >= 50_000 ? 3 : 10, [() => listMemosSource({ orderBy: "unknown desc" })], 1);
    console.log(
      `${String(n).padStart(6)}   ${store.toFixed(3).padStart(8)} ms   ${bare.toFixed(3).padStart(7)} ms   ${bareAtt.toFixed(3).padStart(10)} ms   ` +
        `${(store / bare).toFixed(2).padStart(8)}x (${(store / bareAtt).toFixed(2)}x vs +att)   ${inMemory.toFixed(1).padStart(8)} ms`,
    );
    driver.dispose();
  }
}

void main();
