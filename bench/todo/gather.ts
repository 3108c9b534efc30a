// Gathering the todo page's items from a local store of 10,000 memos of about 1.6 KB, 1,500 with open tasks:
// the data hook's three list queries (pages of 200, at most 10 pages), the items, the groups and the wide
// "all" view, cold (empty caches) and after one edit (a task completed through the write path, then
// gathered again). The lists live in a query cache as on the page: cold fetches every page into an empty
// one; the edit goes through the memo update mutation, which replaces the memo in the cached lists as the
// page's write does, and the gathering reads the lists from the cache. A third row reads every list again
// from the store, as after the sync cycle that pushes the edit, and gathers. Baseline, same run: the
// Markdown library parsing the texts the lists returned.
// Run from the repo root: npx tsx bench/todo/gather.ts

import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";
import { MutationObserver, QueryClient, type InfiniteData } from "@tanstack/query-core";
import type { ListMemosResponse } from "@quorvale/proto";
import {
  configureStore,
  getMemoSource,
  infiniteMemosQueryOptions,
  listMemosSource,
  memoKeys,
  setLocalDbFactory,
  setLocalStoreUser,
  updateMemoMutationOptions,
} from "../../web/src/store/index";
import { openTempNodeDriver } from "../../web/src/store/nodeDriver";
import { clearTaskCache, setTaskChecked } from "../../web/src/tasks";
import { distinctMemos, gatherItems, todoListFilters, TodoItemCache, TodoMemoLists, TODO_MAX_PAGES, TODO_PAGE_SIZE, type MemoPages } from "../../web/src/todo/gather";
import { groupItems, type MemoLike } from "../../web/src/todo/items";
import { todoView } from "../../web/src/todo/views";
import { writeMemoChanges } from "../../web/src/todo/writes";
import { exitCode, printRow, type Row } from "../row.mjs";

const USER = "users/7";
const N = 10_000;
const OPEN = 1_500;
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const WORDS = "memo note idea plan link task code read write think sync local merge tag list page 会议 报告 周末 整理".split(" ");

function rand(seed: number): () => number {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

function paragraph(r: () => number, words: number): string {
  return Array.from({ length: words }, () => WORDS[Math.floor(r() * WORDS.length)]).join(" ");
}

/** About 1.6 KB: a title, paragraphs and, for the first OPEN memos, a task list with dates and subtasks. */
function memoText(i: number, r: () => number): string {
  const parts = [`# ${paragraph(r, 5)} #${WORDS[i % WORDS.length]}`, paragraph(r, 60), `**${paragraph(r, 4)}** and [a link](https://example.com/${i}) ${paragraph(r, 40)}`];
  if (i < OPEN) {
    const tasks = [
      `- [ ] ${paragraph(r, 6)} 📅 2026-0${1 + (i % 9)}-1${i % 10} ⏫`,
      `  - [ ] ${paragraph(r, 3)}`,
      `  > ${paragraph(r, 8)}`,
      `- [x] ${paragraph(r, 5)} ✅ 2026-05-0${1 + (i % 9)}`,
      `- [ ] ${paragraph(r, 7)} ⏳ 2026-05-1${i % 10} 🔁 every week`,
    ];
    parts.push(tasks.join("\n"));
  }
  parts.push(paragraph(r, 70));
  return parts.join("\n\n");
}

function fill(raw: import("better-sqlite3").Database, now: number): void {
  const r = rand(2026);
  const memo = raw.prepare(
    "INSERT INTO memo (name, creator, create_time, update_time, display_time, content, tags, snippet, payload, base_content, base_update_time) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
  );
  raw.transaction(() => {
    for (let i = 0; i < N; i++) {
      const content = memoText(i, r);
      // the open-task memos were changed over the last weeks, the rest long ago
      const t = i < OPEN ? now - (i % 40) * 86_400 : now - 400 * 86_400 - i * 60;
      const payload = i < OPEN ? '{"property":{"hasTaskList":true,"hasIncompleteTasks":true}}' : '{"property":{"hasTaskList":false,"hasIncompleteTasks":false}}';
      memo.run(`memos/m${String(i).padStart(6, "0")}`, USER, t, t, t, content, "[]", content.slice(0, 100), payload, content, t);
    }
  })();
}

async function listAll(filter: string): Promise<MemoLike[]> {
  const out: MemoLike[] = [];
  let token = "";
  for (let page = 0; page < TODO_MAX_PAGES; page++) {
    const res = await listMemosSource({ filter, pageSize: TODO_PAGE_SIZE, pageToken: token });
    for (const m of res.memos) out.push({ name: m.name, content: m.content, createdSec: m.createTime ? Number(m.createTime.seconds) : undefined });
    if (!res.nextPageToken) break;
    token = res.nextPageToken;
  }
  return out;
}

async function lists(now: Date): Promise<MemoLike[]> {
  const filters = todoListFilters("creator_id == 7", now);
  return distinctMemos(await Promise.all(filters.map(listAll)));
}

/** The page's caches: the query cache holding the lists, and what the page derives from them. */
interface PageCaches {
  client: QueryClient;
  lists: TodoMemoLists;
  items: TodoItemCache;
}

const newCaches = (): PageCaches => ({ client: new QueryClient(), lists: new TodoMemoLists(), items: new TodoItemCache() });

/** The list queries' pages: fetched (up to the page cap) when the cache has none, else as cached. */
async function cachedLists(caches: PageCaches, now: Date): Promise<MemoPages[]> {
  return Promise.all(
    todoListFilters("creator_id == 7", now).map(async (filter) => {
      const request = { filter, pageSize: TODO_PAGE_SIZE };
      const cached = caches.client.getQueryData<InfiniteData<ListMemosResponse>>(memoKeys.list(request));
      if (cached) return cached.pages;
      return (await caches.client.fetchInfiniteQuery({ ...infiniteMemosQueryOptions(request), pages: TODO_MAX_PAGES })).pages;
    }),
  );
}

async function gather(now: Date, caches: PageCaches): Promise<number> {
  const memos = caches.lists.memos(await cachedLists(caches, now));
  const { items } = gatherItems(memos, [], [], caches.items);
  groupItems(items, now);
  return todoView({ view: "all", items, now, tier: "wide" }).groups.length + items.length;
}

const bareParse = (texts: readonly string[]) => {
  for (const t of texts) fromMarkdown(t, { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] });
};

async function main(): Promise<void> {
  configureStore({ isShellWindow: () => true, isOnline: () => false, scheduleSync: () => undefined });
  setLocalStoreUser(USER);
  const now = new Date();
  const driver = openTempNodeDriver();
  fill(driver.raw, Math.floor(now.getTime() / 1000));
  setLocalDbFactory(async () => driver);

  let t = performance.now();
  const texts = (await lists(now)).map((m) => m.content);
  console.error(`listing: ${(performance.now() - t).toFixed(0)} ms`);
  t = performance.now();
  await listMemosSource({ filter: todoListFilters("creator_id == 7", now)[0], pageSize: TODO_PAGE_SIZE });
  console.error(`one page of open-task memos: ${(performance.now() - t).toFixed(0)} ms`);
  console.error(`lists return ${texts.length} memos, ${(texts.reduce((s, t) => s + t.length, 0) / texts.length).toFixed(0)} characters each`);

  // Wall and CPU time of one step: the store is SQLite in this process, so the process's CPU is the step's.
  const timed = async (into: { ms: number[]; cpu: number[] }, step: () => unknown) => {
    const c0 = process.cpuUsage();
    const t0 = performance.now();
    await step();
    into.ms.push(performance.now() - t0);
    const c = process.cpuUsage(c0);
    into.cpu.push((c.user + c.system) / 1000);
  };
  const cold = { ms: [] as number[], cpu: [] as number[] };
  const bare = { ms: [] as number[], cpu: [] as number[] };
  const edited = { ms: [] as number[], cpu: [] as number[] };
  const reread = { ms: [] as number[], cpu: [] as number[] };
  for (let run = 0; run < RUNS; run++) {
    // cold: empty item cache and task parse cache; the bare parse goes first every other run
    if (run % 2) await timed(bare, () => bareParse(texts));
    clearTaskCache();
    const caches = newCaches();
    await timed(cold, () => gather(now, caches));
    if (run % 2 === 0) await timed(bare, () => bareParse(texts));

    // one task completed through the write path and the page's update mutation, then gathered again
    const name = `memos/m${String(run).padStart(6, "0")}`;
    const before = (await getMemoSource(name)).content;
    const update = new MutationObserver(caches.client, updateMemoMutationOptions(caches.client));
    const result = await writeMemoChanges([{ memoName: name, before, after: setTaskChecked(before, 0, true, now) }], {
      read: async (n) => (await getMemoSource(n)).content,
      write: async (n, content) => void (await update.mutate({ update: { name: n, content }, updateMask: ["content"] })),
    });
    if (!result.ok) throw new Error("the write failed");
    const written = (await cachedLists(caches, now)).flatMap((pages) => pages.flatMap((p) => p.memos)).find((m) => m.name === name);
    if (!written || written.content === before) throw new Error("the cached lists missed the edit");
    await timed(edited, () => gather(now, caches));
    // the sync cycle that pushes the edit then has every memo list read again
    await timed(reread, async () => {
      await caches.client.refetchQueries({ queryKey: memoKeys.lists() });
      return gather(now, caches);
    });
  }
  driver.dispose();

  const rows: Row[] = [
    printRow({
      bench: "todo gather", what: "cold vs bare Markdown parse of the listed texts", unit: "ms",
      ours: cold.ms, baseline: bare.ms, cpuOurs: cold.cpu, cpuBaseline: bare.cpu, goal: 1.3,
    }),
    printRow({
      bench: "todo gather", what: "after one edit vs cold (goal: 50x faster)", unit: "ms",
      ours: edited.ms, baseline: cold.ms, cpuOurs: edited.cpu, cpuBaseline: cold.cpu, goal: 1 / 50,
    }),
    printRow({
      bench: "todo gather", what: "lists read again after the edit's sync vs cold (no goal)", unit: "ms",
      ours: reread.ms, baseline: cold.ms, cpuOurs: reread.cpu, cpuBaseline: cold.cpu,
    }),
  ];
  process.exitCode = exitCode(rows);
}

void main();
