// Opens the list test page over a fresh local mirror (a real SQLite file with the shell's migrations).
import type { Page } from "playwright-core";
import { openTempNodeDriver } from "../../src/store/nodeDriver";
import type { SqlStatement, SqlValue } from "../../src/store/db";
import { openPage } from "./harness";

export interface SeedRow {
  name: string;
  content: string;
  create_time: number;
  update_time?: number;
  display_time?: number;
  pinned?: number;
  state?: string;
  tags?: string[];
  /** The memo's payload (link card, relations, ...) as JSON. */
  payload?: Record<string, unknown>;
}

export async function openList(
  rows: SeedRow[],
  opts: { query?: string; viewport?: { width: number; height: number }; colorScheme?: "light" | "dark"; storage?: Record<string, string>; init?: () => void } = {},
) {
  const db = openTempNodeDriver();
  const insert = db.raw.prepare(
    `INSERT INTO memo (name, state, creator, create_time, update_time, display_time, content, visibility, pinned, tags, payload, sync_status, base_update_time, local_update_time, deleted_at, base_content)
     VALUES (?, ?, 'users/1', ?, ?, ?, ?, 'PRIVATE', ?, ?, ?, 'synced', ?, 0, 0, ?)`,
  );
  db.raw.transaction(() => {
    for (const r of rows) {
      const u = r.update_time ?? r.create_time;
      insert.run(r.name, r.state ?? "NORMAL", r.create_time, u, r.display_time ?? r.create_time, r.content, r.pinned ?? 0, JSON.stringify(r.tags ?? []), JSON.stringify(r.payload ?? {}), u, r.content);
    }
  })();
  const { page, errors, close } = await openPage(`tests/browser/pages/list.html${opts.query ?? ""}`, { viewport: opts.viewport, colorScheme: opts.colorScheme, init: opts.init });
  await page.exposeFunction("__sql", async (op: "select" | "execute" | "batch", query: unknown, values?: SqlValue[]) => {
    if (op === "batch") return db.batch(query as SqlStatement[]);
    return op === "select" ? db.select(query as string, values) : db.execute(query as string, values);
  });
  if (opts.storage) {
    await page.evaluate((s) => Object.entries(s).forEach(([k, v]) => localStorage.setItem(k, v)), opts.storage);
    await page.reload();
  }
  await page.waitForFunction(() => window.listReady === true, undefined, { timeout: 170_000 });
  return {
    page,
    errors,
    db,
    close: async () => {
      await close();
      db.dispose();
    },
  };
}

export const cardNames = (page: Page) => page.locator("[data-memo-name]").evaluateAll((els) => els.map((e) => e.getAttribute("data-memo-name")));
