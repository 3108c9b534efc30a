// Shared set-up of the store suites. The suites take a driver factory so they run on a better-sqlite3 file
// in Node and, unchanged, through the shell's SQL service in the end-to-end run.

import { afterAll, beforeAll, beforeEach } from "vitest";
import { create } from "@bufbuild/protobuf";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import { AttachmentSchema, MemoSchema, State, Visibility, type Attachment, type Memo, type MemoRelation } from "@quorvale/proto";
import { dbExecute, dbSelect, setLocalDbFactory, type SqlDriver, type SqlDriverFactory } from "../../../src/store/db";
import { configureStore, resetStoreEnv, type MemoServer } from "../../../src/store/env";
import { setLocalStoreUser } from "../../../src/store/localStore";
import type { AttachmentRow, MemoRow } from "../../../src/store/rows";

export const USER = "users/7";
export const OTHER_USER = "users/8";

export interface StoreTestContext {
  online: boolean;
  warnings: unknown[][];
  syncRequests: (number | undefined)[];
  removedFiles: string[];
  server: FakeMemoServer;
  /** The driver under test; suites may wrap it to step in between statements. */
  driver: SqlDriver;
}

/** Opens the driver once per suite, empties the tables before each test and wires the store to the context. */
export function useStoreDriver(makeDriver: SqlDriverFactory): StoreTestContext {
  const ctx = {} as StoreTestContext;
  beforeAll(async () => {
    ctx.driver = await makeDriver();
  });
  afterAll(async () => {
    await ctx.driver?.close();
  });
  beforeEach(async () => {
    ctx.online = false;
    ctx.warnings = [];
    ctx.syncRequests = [];
    ctx.removedFiles = [];
    ctx.server = new FakeMemoServer();
    setLocalDbFactory(async () => ctx.driver);
    await ctx.driver.batch([
      { query: "DELETE FROM memo" },
      { query: "DELETE FROM attachment" },
      { query: "DELETE FROM sync_state" },
    ]);
    resetStoreEnv();
    configureStore({
      isShellWindow: () => true,
      isOnline: () => ctx.online,
      server: ctx.server,
      scheduleSync: (d) => ctx.syncRequests.push(d),
      removeDataFile: async (p) => {
        ctx.removedFiles.push(p);
      },
      warn: (...args) => ctx.warnings.push(args),
    });
    setLocalStoreUser(USER);
  });
  return ctx;
}

export function ts(secs: number) {
  return timestampFromMs(secs * 1000);
}

export function serverMemo(fields: Partial<Memo> & { name: string }): Memo {
  return create(MemoSchema, {
    creator: USER,
    state: State.NORMAL,
    visibility: Visibility.PRIVATE,
    content: "",
    ...fields,
  } as never);
}

export function serverAttachment(fields: Partial<Attachment> & { name: string }): Attachment {
  return create(AttachmentSchema, { filename: "f.bin", type: "application/octet-stream", ...fields } as never);
}

const ROW_DEFAULTS: Omit<MemoRow, "name"> = {
  state: "NORMAL",
  creator: USER,
  create_time: 1000,
  update_time: 1000,
  display_time: 1000,
  content: "",
  visibility: "PRIVATE",
  pinned: 0,
  tags: "[]",
  parent: null,
  snippet: "",
  payload: "{}",
  sync_status: "synced",
  base_update_time: 1000,
  local_update_time: 0,
  deleted_at: 0,
  base_content: "",
};

/** Writes a row directly, as an earlier version of the store (or a damaged file) might have left it. */
/**
 * Lets an edit land right before a content write of the store (a statement starting "UPDATE memo SET
 * content = ?, tags"): `edit(n)` answers the statement of the n-th such write, or null for none.
 */
export function editBeforeContentWrites(inner: SqlDriver, edit: (n: number) => string | null): { writes: () => number } {
  let writes = 0;
  setLocalDbFactory(async () => ({
    ...inner,
    async execute(query, values) {
      if (query.startsWith("UPDATE memo SET content = ?, tags")) {
        const statement = edit(++writes);
        if (statement) await inner.execute(statement);
      }
      return inner.execute(query, values);
    },
  }));
  return { writes: () => writes };
}

/** Runs `edit` (when it gives a statement) right before each batch the driver is given. */
export function editBeforeBatches(inner: SqlDriver, edit: (n: number) => string | null): { batches: () => number } {
  let batches = 0;
  setLocalDbFactory(async () => ({
    ...inner,
    async batch(statements) {
      const statement = edit(++batches);
      if (statement) await inner.execute(statement);
      return inner.batch(statements);
    },
  }));
  return { batches: () => batches };
}

export async function putRow(row: Partial<MemoRow> & { name: string }): Promise<MemoRow> {
  const full = { ...ROW_DEFAULTS, ...row } as MemoRow;
  const cols = Object.keys(full);
  await dbExecute(
    `INSERT INTO memo (${cols.join(", ")}) VALUES (${cols.map(() => "?").join(", ")})`,
    cols.map((c) => (full as unknown as Record<string, string | number | null>)[c]),
  );
  return full;
}

export async function putAttachment(row: Partial<AttachmentRow> & { name: string; memo_name: string }): Promise<void> {
  const cols = Object.keys(row);
  await dbExecute(
    `INSERT INTO attachment (${cols.join(", ")}) VALUES (${cols.map(() => "?").join(", ")})`,
    cols.map((c) => (row as unknown as Record<string, string | number | null>)[c]),
  );
}

export async function getRow(name: string): Promise<MemoRow | undefined> {
  return (await dbSelect<MemoRow>("SELECT * FROM memo WHERE name = ?", [name]))[0];
}

export async function allRows(): Promise<MemoRow[]> {
  return dbSelect<MemoRow>("SELECT * FROM memo ORDER BY name");
}

export async function attachmentRows(memoName: string): Promise<AttachmentRow[]> {
  return dbSelect<AttachmentRow>("SELECT * FROM attachment WHERE memo_name = ? ORDER BY name", [memoName]);
}

/** A stand-in for the memo service: keeps memos in memory and records every call. */
export class FakeMemoServer implements MemoServer {
  memos = new Map<string, Memo>();
  calls: string[] = [];
  private next = 1;
  private clock = 5000;

  async listMemos(request: { filter?: string }) {
    this.calls.push(`ListMemos ${request.filter ?? ""}`);
    return { memos: [...this.memos.values()], nextPageToken: "" } as never;
  }
  async getMemo(name: string) {
    this.calls.push(`GetMemo ${name}`);
    const m = this.memos.get(name);
    if (!m) throw new Error(`memo not found: ${name}`);
    return m;
  }
  async createMemo(memo: Memo) {
    this.calls.push("CreateMemo");
    const created = serverMemo({ ...memo, name: `memos/srv${this.next++}`, updateTime: ts(++this.clock), createTime: ts(this.clock) });
    this.memos.set(created.name, created);
    return created;
  }
  async updateMemo(memo: Memo, paths: string[]) {
    this.calls.push(`UpdateMemo ${paths.join(",")}`);
    const old = this.memos.get(memo.name);
    if (!old) throw new Error(`memo not found: ${memo.name}`);
    const next = { ...old } as Record<string, unknown>;
    const camel = (p: string) => p.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase());
    for (const p of paths) next[camel(p)] = (memo as unknown as Record<string, unknown>)[camel(p)];
    next.updateTime = ts(++this.clock);
    const updated = serverMemo(next as Memo);
    this.memos.set(updated.name, updated);
    return updated;
  }
  async deleteMemo(name: string) {
    this.calls.push(`DeleteMemo ${name}`);
    this.memos.delete(name);
  }
  async listMemoRelations(name: string): Promise<MemoRelation[]> {
    this.calls.push(`ListMemoRelations ${name}`);
    return [];
  }
  async listMemoComments(name: string) {
    this.calls.push(`ListMemoComments ${name}`);
    const memos = [...this.memos.values()].filter((m) => m.parent === name);
    return { memos, nextPageToken: "", totalSize: memos.length } as never;
  }
  async listWalkCorpus() {
    this.calls.push("ListWalkCorpus");
    return { memos: [], nextPageToken: "" } as never;
  }
}
