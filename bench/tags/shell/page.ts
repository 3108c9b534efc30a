// The page of the tag rename benchmark: the store's own rename, bundled as it is and run in the shell's web
// view, so every row goes through the bridge and the shell's SQL service as in the app, against the same
// UPDATE statements sent bare in one batch (one transaction) through the same service.
// `window.bench` is driven through WebDriver.
import { renameTagPath, renameTagRuns } from "../../../web/src/format";
import { dbBatch, dbSelect, getLocalDb, renameTagLocally, setLocalStoreUser, type SqlStatement } from "../../../web/src/store";

declare global {
  interface Window {
    bench: Record<string, (...args: any[]) => Promise<unknown>>;
  }
}

const WORDS = "a memo of ordinary length written over a few days with some lists and links in it".split(" ");
const STATES = ["synced", "dirty", "pending_update", "synced", "pending_create"] as const;

/** About 1.6 KB of text; tagged rows carry the tag and a child tag in text and list. */
function text(i: number, tagged: boolean): string {
  const lines = [`Memo ${i} ${tagged ? "#work and #work/plan" : "#other"} #workshop`];
  for (let k = 0; lines.join("\n").length < 1600; k++) lines.push(Array.from({ length: 12 }, (_, j) => WORDS[(i + k + j) % WORDS.length]).join(" "));
  return lines.join("\n");
}

window.bench = {
  async ready() {
    await getLocalDb();
    return true;
  },

  /** A fresh table of n rows, every `every`-th tagged, sync states mixed; dirty rows keep an older base. */
  async fill(user: string, n: number, every: number) {
    await dbBatch([{ query: "DELETE FROM memo" }]);
    const statements: SqlStatement[] = [];
    for (let i = 0; i < n; i++) {
      const tagged = i % every === 0;
      const content = text(i, tagged);
      const state = STATES[i % STATES.length];
      const tags = JSON.stringify(tagged ? ["work", "work/plan", "workshop"] : ["other", "workshop"]);
      const base = state === "synced" ? content : state === "pending_create" ? "" : `older base ${i}`;
      statements.push({
        query:
          "INSERT INTO memo (name, state, creator, create_time, update_time, display_time, content, visibility, pinned, tags, snippet, payload, " +
          "sync_status, base_update_time, base_content, local_update_time) VALUES (?, 'NORMAL', ?, ?, ?, ?, ?, 'PRIVATE', 0, ?, ?, '{}', ?, ?, ?, ?)",
        values: [`memos/m${i}`, user, 1_700_000_000 + i, 1_700_000_000 + i, 1_700_000_000 + i, content, tags, content.split("\n")[0], state, 1_700_000_000 + i, base, i + 1],
      });
    }
    for (let i = 0; i < statements.length; i += 1000) await dbBatch(statements.slice(i, i + 1000));
    return n;
  },

  /** The store's rename, as the tag management runs it. */
  async ours(user: string) {
    setLocalStoreUser(user);
    const t0 = performance.now();
    const changed = await renameTagLocally("work", "job");
    return { ms: performance.now() - t0, changed };
  },

  /** The same updates made ready beforehand, then sent in one batch. */
  async bare(user: string) {
    const rows = await dbSelect<{ name: string; content: string; tags: string; local_update_time: number }>(
      "SELECT name, content, tags, local_update_time FROM memo WHERE creator = ? AND tags LIKE '%\"work\"%'",
      [user],
    );
    const t = Math.floor(Date.now() / 1000);
    const statements: SqlStatement[] = rows.map((r) => {
      const content = renameTagRuns(r.content, "work", "job");
      const tags = JSON.stringify((JSON.parse(r.tags) as string[]).map((x) => renameTagPath(x, "work", "job")));
      return {
        query:
          "UPDATE memo SET content = ?, tags = ?, snippet = ?, update_time = ?, display_time = ?, " +
          "base_content = CASE WHEN sync_status = 'synced' THEN ? ELSE base_content END WHERE name = ? AND local_update_time = ? AND content = ?",
        values: [content, tags, content.split("\n")[0], t, t, content, r.name, r.local_update_time, r.content],
      };
    });
    const t0 = performance.now();
    const results = await dbBatch(statements);
    return { ms: performance.now() - t0, changed: results.filter((r) => r.rowsAffected > 0).length };
  },

  /** What the rename must leave: synced rows synced on their new text, other rows on their old base. */
  async check() {
    const rows = await dbSelect<{ content: string; base_content: string; sync_status: string; tags: string }>(
      "SELECT content, base_content, sync_status, tags FROM memo",
    );
    let renamed = 0;
    for (const r of rows) {
      const left = (JSON.parse(r.tags) as string[]).some((t) => t === "work" || t.startsWith("work/"));
      if (left || /#work(?:[\s/]|$)/.test(r.content)) return { ok: false, why: `left: ${r.content.slice(0, 40)}` };
      if (r.content.includes("#job")) renamed++;
      if (r.sync_status === "synced" && r.base_content !== r.content) return { ok: false, why: "a synced row lost its base" };
      if (r.sync_status !== "synced" && r.sync_status !== "pending_create" && !r.base_content.startsWith("older base")) return { ok: false, why: "a dirty row's base moved" };
    }
    return { ok: true, renamed };
  },
};

document.getElementById("status")!.textContent = "ready";
