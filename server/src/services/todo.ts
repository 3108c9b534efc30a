import { Code, ConnectError, type ConnectRouter } from "@connectrpc/connect";
import { create } from "@bufbuild/protobuf";
import {
  TodoListSchema,
  TodoListService,
  TodoService,
  TodoSmartListSchema,
  TransientTaskSchema,
  type TodoList,
  type TodoSmartList,
  type TransientTask,
} from "@quorvale/proto";
import type { App } from "../app.js";
import { invalid, MEMO_UID_RE, notFound, nowSec, RESOURCE_ID_RE, tsFromSec } from "../util.js";

// Transient tasks, todo lists, memo-to-list links and smart lists, each kept per user.

interface TaskRow {
  uid: string;
  title: string;
  description: string;
  priority: string;
  planned_date: string;
  due_date: string;
  reminder: string;
  completed_on: string;
  list_uid: string;
  repeat: string;
  created_at: number;
  updated_at: number;
}

interface ListRow {
  uid: string;
  name: string;
  icon: string;
  color: string;
  sort_order: number;
  created_at: number;
  updated_at: number;
}

interface SmartRow {
  uid: string;
  name: string;
  filter: string;
  icon: string;
  created_at: number;
  updated_at: number;
}

const PRIORITIES = new Set(["", "high", "medium", "low", "lowest"]);
const DAY = /^\d{4}-\d{2}-\d{2}$/;
const TASK_DATE = /^(?:\d{4}-\d{2}-\d{2}(?: \d{2}:\d{2})?)?$/;
const MAX_TITLE = 2000;
const MAX_DESCRIPTION = 20_000;
const MAX_FILTER = 4000;
const MAX_SHORT = 64;
const MAX_LINK_QUERY = 10_000;
const MEMO_NAME = /^memos\/(.+)$/;

const chars = (s: string) => Array.from(s).length;

function checkName(name: string, what: string): string {
  const trimmed = name.trim();
  const n = chars(trimmed);
  if (n < 1 || n > 20) throw invalid(`${what} name must have 1 to 20 characters`);
  return trimmed;
}

function checkShort(value: string, what: string): string {
  if (value.length > MAX_SHORT) throw invalid(`${what} too long`);
  return value;
}

function checkTask(t: TransientTask): void {
  if (t.title.trim() === "") throw invalid("task title is required");
  if (t.title.length > MAX_TITLE) throw invalid("task title too long");
  if (t.description.length > MAX_DESCRIPTION) throw invalid("task description too long");
  if (!PRIORITIES.has(t.priority)) throw invalid(`unknown priority ${JSON.stringify(t.priority.slice(0, 20))}`);
  for (const [field, v] of [
    ["planned_date", t.plannedDate],
    ["due_date", t.dueDate],
    ["reminder", t.reminder],
  ] as const) {
    if (!TASK_DATE.test(v)) throw invalid(`invalid ${field}`);
  }
  if (t.completedOn !== "" && !DAY.test(t.completedOn)) throw invalid("invalid completed_on");
  if (t.listUid !== "" && !RESOURCE_ID_RE.test(t.listUid)) throw invalid("invalid list_uid");
  if (t.repeat.length > 200) throw invalid("repeat too long");
}

function memoUidOf(name: string): string {
  const m = MEMO_NAME.exec(name);
  if (!m || !MEMO_UID_RE.test(m[1]!)) throw invalid(`invalid memo name: ${JSON.stringify(name.slice(0, 100))}`);
  return m[1]!;
}

const taskProto = (r: TaskRow) =>
  create(TransientTaskSchema, {
    uid: r.uid,
    title: r.title,
    description: r.description,
    priority: r.priority,
    plannedDate: r.planned_date,
    dueDate: r.due_date,
    reminder: r.reminder,
    completedOn: r.completed_on,
    listUid: r.list_uid,
    repeat: r.repeat,
    createdAt: tsFromSec(r.created_at),
    updatedAt: tsFromSec(r.updated_at),
  });

const listProto = (r: ListRow): TodoList =>
  create(TodoListSchema, {
    uid: r.uid,
    name: r.name,
    icon: r.icon,
    color: r.color,
    sortOrder: r.sort_order,
    createdAt: tsFromSec(r.created_at),
    updatedAt: tsFromSec(r.updated_at),
  });

const smartProto = (r: SmartRow): TodoSmartList =>
  create(TodoSmartListSchema, { uid: r.uid, name: r.name, filter: r.filter, icon: r.icon, createdAt: tsFromSec(r.created_at), updatedAt: tsFromSec(r.updated_at) });

const isUniqueViolation = (e: unknown) => (e as { code?: string }).code === "SQLITE_CONSTRAINT_UNIQUE" || (e as { code?: string }).code === "SQLITE_CONSTRAINT_PRIMARYKEY";

export function registerTodoServices(router: ConnectRouter, app: App): void {
  const db = app.db;

  router.service(TodoService, {
    async listTransientTasks(req, ctx) {
      const { userId } = app.caller(ctx);
      const day = req.localDate;
      if (day !== "" && !DAY.test(day)) throw invalid("invalid local_date");
      // open tasks, and the ones completed on the given day or later
      const rows = db
        .prepare("SELECT * FROM transient_task WHERE user_id = ? AND (completed_on = '' OR completed_on >= ?) ORDER BY created_at, id")
        .all(userId, day) as TaskRow[];
      return { tasks: rows.map(taskProto) };
    },

    async createTransientTask(req, ctx) {
      const { userId } = app.caller(ctx);
      const t = req.task;
      if (!t) throw invalid("task is required");
      checkTask(t);
      const uid = req.uid || t.uid;
      if (!RESOURCE_ID_RE.test(uid)) throw invalid("invalid uid");
      const now = nowSec();
      try {
        db.prepare(
          `INSERT INTO transient_task (user_id, uid, title, description, priority, planned_date, due_date, reminder, completed_on, list_uid, repeat, created_at, updated_at)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        ).run(userId, uid, t.title, t.description, t.priority, t.plannedDate, t.dueDate, t.reminder, t.completedOn, t.listUid, t.repeat, now, now);
      } catch (e) {
        if (isUniqueViolation(e)) throw new ConnectError(`transient task already exists: ${uid}`, Code.AlreadyExists);
        throw e;
      }
      return taskProto(db.prepare("SELECT * FROM transient_task WHERE user_id = ? AND uid = ?").get(userId, uid) as TaskRow);
    },

    async updateTransientTask(req, ctx) {
      const { userId } = app.caller(ctx);
      const t = req.task;
      if (!t) throw invalid("task is required");
      checkTask(t);
      const info = db
        .prepare(
          `UPDATE transient_task SET title = ?, description = ?, priority = ?, planned_date = ?, due_date = ?, reminder = ?, completed_on = ?,
           list_uid = ?, repeat = ?, updated_at = ? WHERE user_id = ? AND uid = ?`,
        )
        .run(t.title, t.description, t.priority, t.plannedDate, t.dueDate, t.reminder, t.completedOn, t.listUid, t.repeat, nowSec(), userId, req.uid);
      if (info.changes === 0) throw notFound(`transient task not found: ${req.uid.slice(0, 100)}`);
      return taskProto(db.prepare("SELECT * FROM transient_task WHERE user_id = ? AND uid = ?").get(userId, req.uid) as TaskRow);
    },

    async deleteTransientTask(req, ctx) {
      const { userId } = app.caller(ctx);
      const info = db.prepare("DELETE FROM transient_task WHERE user_id = ? AND uid = ?").run(userId, req.uid);
      if (info.changes === 0) throw notFound(`transient task not found: ${req.uid.slice(0, 100)}`);
      return {};
    },
  });

  const listRow = (userId: number, uid: string) => db.prepare("SELECT * FROM todo_list WHERE user_id = ? AND uid = ?").get(userId, uid) as ListRow | undefined;
  const nameTaken = (table: "todo_list" | "todo_smart_list", userId: number, name: string, except: string) =>
    !!db.prepare(`SELECT 1 FROM ${table} WHERE user_id = ? AND name = ? AND uid != ?`).get(userId, name, except);

  router.service(TodoListService, {
    async listTodoLists(_req, ctx) {
      const { userId } = app.caller(ctx);
      const rows = db.prepare("SELECT * FROM todo_list WHERE user_id = ? ORDER BY sort_order, id").all(userId) as ListRow[];
      return { todoLists: rows.map(listProto) };
    },

    async createTodoList(req, ctx) {
      const { userId } = app.caller(ctx);
      const name = checkName(req.name, "list");
      const row = db.transaction(() => {
        if (nameTaken("todo_list", userId, name, "")) throw new ConnectError(`a list named ${JSON.stringify(name)} exists`, Code.AlreadyExists);
        const uid = crypto.randomUUID();
        const order = (db.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 AS o FROM todo_list WHERE user_id = ?").get(userId) as { o: number }).o;
        const now = nowSec();
        db.prepare("INSERT INTO todo_list (user_id, uid, name, icon, color, sort_order, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)").run(
          userId,
          uid,
          name,
          checkShort(req.icon, "icon"),
          checkShort(req.color, "color"),
          order,
          now,
          now,
        );
        return listRow(userId, uid)!;
      })();
      return listProto(row);
    },

    async updateTodoList(req, ctx) {
      const { userId } = app.caller(ctx);
      const name = checkName(req.name, "list");
      const row = db.transaction(() => {
        if (!listRow(userId, req.uid)) throw notFound(`list not found: ${req.uid.slice(0, 100)}`);
        if (nameTaken("todo_list", userId, name, req.uid)) throw new ConnectError(`a list named ${JSON.stringify(name)} exists`, Code.AlreadyExists);
        db.prepare("UPDATE todo_list SET name = ?, icon = ?, color = ?, updated_at = ? WHERE user_id = ? AND uid = ?").run(
          name,
          checkShort(req.icon, "icon"),
          checkShort(req.color, "color"),
          nowSec(),
          userId,
          req.uid,
        );
        return listRow(userId, req.uid)!;
      })();
      return listProto(row);
    },

    async deleteTodoList(req, ctx) {
      const { userId } = app.caller(ctx);
      db.transaction(() => {
        const info = db.prepare("DELETE FROM todo_list WHERE user_id = ? AND uid = ?").run(userId, req.uid);
        if (info.changes === 0) throw notFound(`list not found: ${req.uid.slice(0, 100)}`);
        db.prepare("DELETE FROM todo_list_memo WHERE user_id = ? AND list_uid = ?").run(userId, req.uid);
        db.prepare("UPDATE transient_task SET list_uid = '', updated_at = ? WHERE user_id = ? AND list_uid = ?").run(nowSec(), userId, req.uid);
      })();
      return {};
    },

    async reorderTodoLists(req, ctx) {
      const { userId } = app.caller(ctx);
      if (req.uids.length > 10_000) throw invalid("too many lists");
      db.transaction(() => {
        const rows = db.prepare("SELECT uid FROM todo_list WHERE user_id = ? ORDER BY sort_order, id").all(userId) as { uid: string }[];
        const known = new Set(rows.map((r) => r.uid));
        const given = [...new Set(req.uids)].filter((u) => known.has(u));
        // lists the request leaves out keep their relative order after the named ones
        const order = [...given, ...rows.map((r) => r.uid).filter((u) => !given.includes(u))];
        const set = db.prepare("UPDATE todo_list SET sort_order = ? WHERE user_id = ? AND uid = ?");
        order.forEach((uid, i) => set.run(i, userId, uid));
      })();
      return {};
    },

    async listTodoListMemoLinks(req, ctx) {
      const { userId } = app.caller(ctx);
      if (req.memoUids.length > MAX_LINK_QUERY) throw invalid("too many memos");
      const wanted = new Set(req.memoUids);
      const rows = db.prepare("SELECT memo_uid, list_uid FROM todo_list_memo WHERE user_id = ?").all(userId) as { memo_uid: string; list_uid: string }[];
      return { links: rows.filter((r) => wanted.has(r.memo_uid)).map((r) => ({ memoUid: r.memo_uid, listUid: r.list_uid })) };
    },

    async setTodoListMemo(req, ctx) {
      const { userId } = app.caller(ctx);
      memoUidOf(req.memoUid);
      db.transaction(() => {
        if (req.listUid === "") {
          db.prepare("DELETE FROM todo_list_memo WHERE user_id = ? AND memo_uid = ?").run(userId, req.memoUid);
          return;
        }
        if (!listRow(userId, req.listUid)) throw notFound(`list not found: ${req.listUid.slice(0, 100)}`);
        db.prepare(
          "INSERT INTO todo_list_memo (user_id, memo_uid, list_uid) VALUES (?, ?, ?) ON CONFLICT (user_id, memo_uid) DO UPDATE SET list_uid = excluded.list_uid",
        ).run(userId, req.memoUid, req.listUid);
      })();
      return {};
    },

    async listTodoSmartLists(_req, ctx) {
      const { userId } = app.caller(ctx);
      const rows = db.prepare("SELECT * FROM todo_smart_list WHERE user_id = ? ORDER BY created_at, id").all(userId) as SmartRow[];
      return { smartLists: rows.map(smartProto) };
    },

    async createTodoSmartList(req, ctx) {
      const { userId } = app.caller(ctx);
      const name = checkName(req.name, "smart list");
      if (req.filter.length > MAX_FILTER) throw invalid("filter too long");
      const row = db.transaction(() => {
        if (nameTaken("todo_smart_list", userId, name, "")) throw new ConnectError(`a smart list named ${JSON.stringify(name)} exists`, Code.AlreadyExists);
        const uid = crypto.randomUUID();
        const now = nowSec();
        db.prepare("INSERT INTO todo_smart_list (user_id, uid, name, filter, icon, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)").run(
          userId,
          uid,
          name,
          req.filter,
          checkShort(req.icon, "icon"),
          now,
          now,
        );
        return db.prepare("SELECT * FROM todo_smart_list WHERE user_id = ? AND uid = ?").get(userId, uid) as SmartRow;
      })();
      return smartProto(row);
    },

    async updateTodoSmartList(req, ctx) {
      const { userId } = app.caller(ctx);
      const name = checkName(req.name, "smart list");
      if (req.filter.length > MAX_FILTER) throw invalid("filter too long");
      const row = db.transaction(() => {
        const existing = db.prepare("SELECT 1 FROM todo_smart_list WHERE user_id = ? AND uid = ?").get(userId, req.uid);
        if (!existing) throw notFound(`smart list not found: ${req.uid.slice(0, 100)}`);
        if (nameTaken("todo_smart_list", userId, name, req.uid)) throw new ConnectError(`a smart list named ${JSON.stringify(name)} exists`, Code.AlreadyExists);
        db.prepare("UPDATE todo_smart_list SET name = ?, filter = ?, icon = ?, updated_at = ? WHERE user_id = ? AND uid = ?").run(
          name,
          req.filter,
          checkShort(req.icon, "icon"),
          nowSec(),
          userId,
          req.uid,
        );
        return db.prepare("SELECT * FROM todo_smart_list WHERE user_id = ? AND uid = ?").get(userId, req.uid) as SmartRow;
      })();
      return smartProto(row);
    },

    async deleteTodoSmartList(req, ctx) {
      const { userId } = app.caller(ctx);
      const info = db.prepare("DELETE FROM todo_smart_list WHERE user_id = ? AND uid = ?").run(userId, req.uid);
      if (info.changes === 0) throw notFound(`smart list not found: ${req.uid.slice(0, 100)}`);
      return {};
    },
  });
}
