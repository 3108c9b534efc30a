// Node-only driver over better-sqlite3 on a real file, with the same interface and semantics as the
// shell's SQL service. It applies the shell's migration file in order, keeping its own bookkeeping table,
// so tests and benchmarks run on exactly the schema the shell creates. Never imported by the app.

import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Database from "better-sqlite3";
import { bindValues, type SqlDriver, type SqlResult, type SqlValue } from "./db";

interface MigrationFile {
  url: string;
  migrations: { version: number; description: string; sql: string; kind: string }[];
}

let migrationCache: MigrationFile | null = null;

export function loadMigrations(): MigrationFile {
  if (!migrationCache) {
    const text = readFileSync(new URL("../../../db/migrations.json", import.meta.url), "utf8");
    migrationCache = JSON.parse(text) as MigrationFile;
  }
  return migrationCache;
}

const BOOKKEEPING = "_node_driver_migrations";

export function applyMigrations(db: Database.Database): void {
  db.exec(
    `CREATE TABLE IF NOT EXISTS ${BOOKKEEPING} (version INTEGER PRIMARY KEY, description TEXT NOT NULL, checksum TEXT NOT NULL)`,
  );
  const done = new Map<number, string>();
  for (const r of db.prepare(`SELECT version, checksum FROM ${BOOKKEEPING}`).all() as { version: number; checksum: string }[]) {
    done.set(r.version, r.checksum);
  }
  const record = db.prepare(`INSERT INTO ${BOOKKEEPING} (version, description, checksum) VALUES (?, ?, ?)`);
  for (const m of [...loadMigrations().migrations].sort((a, b) => a.version - b.version)) {
    const sum = createHash("sha256").update(m.sql).digest("hex");
    const seen = done.get(m.version);
    if (seen !== undefined) {
      if (seen !== sum) throw new Error(`migration ${m.version} was changed after it was applied`);
      continue;
    }
    db.transaction(() => {
      db.exec(m.sql);
      record.run(m.version, m.description, sum);
    })();
  }
}

// `$1..$n` placeholders are named parameters for SQLite; better-sqlite3 binds them from an object.
function usesDollarParams(query: string): boolean {
  return /\$\d+/.test(query.replace(/'(?:[^']|'')*'/g, "''"));
}

function bindFor(query: string, values: SqlValue[] | undefined): unknown[] {
  const bound = bindValues(values);
  if (!usesDollarParams(query)) return bound;
  const named: Record<string, string | number | null> = {};
  bound.forEach((v, i) => (named[String(i + 1)] = v));
  return [named];
}

export interface NodeDriverHandle extends SqlDriver {
  readonly path: string;
  /** The raw connection, for benchmarks that compare against a bare query. */
  readonly raw: Database.Database;
}

export function openNodeDriver(path: string): NodeDriverHandle {
  const db = new Database(path);
  db.pragma("journal_mode = WAL");
  db.pragma("busy_timeout = 5000");
  applyMigrations(db);
  const run = (query: string, values?: SqlValue[]): SqlResult => {
    const info = db.prepare(query).run(...bindFor(query, values));
    return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid) };
  };
  return {
    path,
    raw: db,
    async select<T>(query: string, values?: SqlValue[]) {
      const stmt = db.prepare(query);
      // A statement that returns nothing (an UPDATE sent through select) still runs, like in the shell.
      if (!stmt.reader) {
        stmt.run(...bindFor(query, values));
        return [] as T[];
      }
      return stmt.all(...bindFor(query, values)) as T[];
    },
    async execute(query, values) {
      return run(query, values);
    },
    async batch(statements) {
      return db.transaction(() => statements.map((s) => run(s.query, s.values)))();
    },
    async close() {
      db.close();
    },
  };
}

/** A fresh database file in its own temp directory; `dispose` closes it and removes the directory. */
export function openTempNodeDriver(): NodeDriverHandle & { dispose(): void } {
  const dir = mkdtempSync(join(tmpdir(), "qv-store-"));
  const driver = openNodeDriver(join(dir, "quorvale-local.db"));
  return Object.assign(driver, {
    dispose() {
      if (driver.raw.open) driver.raw.close();
      rmSync(dir, { recursive: true, force: true });
    },
  });
}
