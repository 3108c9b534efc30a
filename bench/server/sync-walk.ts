// Baseline of the stand-in server for the client's sync benchmarks: a SyncMemos walk over 10,000
// memos and ListMemos paging, in memos per second, over HTTP on loopback.
// Run from the repository root: npx tsx bench/server/sync-walk.ts [memo count]
import { createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { AuthService, MemoService, UserService } from "@quorvale/proto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer } from "../../server/src/index.js";

const COUNT = Number(process.argv[2] ?? 10_000);
const dataDir = mkdtempSync(join(tmpdir(), "standin-bench-"));
const server = await startServer({ dataDir, port: 0, log: () => {} });

try {
  const anon = createConnectTransport({ baseUrl: server.url, httpVersion: "1.1" });
  await createClient(UserService, anon).createUser({ user: { username: "bench", password: "bench password" } });
  const signIn = await createClient(AuthService, anon).signIn({
    credentials: { case: "passwordCredentials", value: { username: "bench", password: "bench password" } },
  });
  const bearer: Interceptor = (next) => (req) => {
    req.header.set("Authorization", `Bearer ${signIn.accessToken}`);
    return next(req);
  };
  const memos = createClient(MemoService, createConnectTransport({ baseUrl: server.url, httpVersion: "1.1", interceptors: [bearer] }));

  const body = (i: number) =>
    `# Note ${i}\n\nSome text about #topic/${i % 20} with a [link](https://example.org/${i}).\n\n- [ ] task ${i}\n` +
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(4);

  let t = performance.now();
  let next = 0;
  await Promise.all(
    Array.from({ length: 8 }, async () => {
      while (next < COUNT) {
        const i = next++;
        await memos.createMemo({ memo: { content: body(i) } });
      }
    }),
  );
  const createSec = (performance.now() - t) / 1000;

  const walk = async (pageSize: number) => {
    const start = performance.now();
    let cursor = "";
    let n = 0;
    let pages = 0;
    for (;;) {
      const page = await memos.syncMemos({ cursor, pageSize });
      pages++;
      n += page.memos.length + page.tombstones.length;
      if (!page.nextCursor) break;
      cursor = page.nextCursor;
    }
    return { n, pages, sec: (performance.now() - start) / 1000 };
  };

  const list = async (pageSize: number, orderBy: string, filter = "") => {
    const start = performance.now();
    let pageToken = "";
    let n = 0;
    let pages = 0;
    do {
      const page = await memos.listMemos({ pageSize, pageToken, orderBy, filter });
      pages++;
      n += page.memos.length;
      pageToken = page.nextPageToken;
    } while (pageToken);
    return { n, pages, sec: (performance.now() - start) / 1000 };
  };

  const rate = (r: { n: number; sec: number }) => Math.round(r.n / r.sec).toLocaleString("en-US");
  const report = (label: string, r: { n: number; pages: number; sec: number }) =>
    console.log(`${label.padEnd(44)} ${String(r.n).padStart(6)} memos  ${String(r.pages).padStart(4)} pages  ${r.sec.toFixed(2).padStart(6)} s  ${rate(r).padStart(7)} memos/s`);

  console.log(`stand-in server at ${server.url}, ${COUNT} memos`);
  console.log(`${"CreateMemo (8 in flight)".padEnd(44)} ${String(COUNT).padStart(6)} memos         ${createSec.toFixed(2).padStart(6)} s  ${Math.round(COUNT / createSec).toLocaleString("en-US").padStart(7)} memos/s`);
  report("SyncMemos walk, pages of 100 (pull)", await walk(100));
  report("SyncMemos walk, pages of 200 (drain)", await walk(200));
  report("ListMemos, pages of 200, update_time asc", await list(200, "update_time asc"));
  report("ListMemos, pages of 50, display_time desc", await list(50, "display_time desc"));
  report('ListMemos, pages of 50, tag in ["topic/3"]', await list(50, "", 'tag in ["topic/3"]'));
  t = performance.now();
  const first = await memos.listMemos({ pageSize: 80, orderBy: "update_time desc" });
  console.log(`${"ListMemos, newest 80 (one call)".padEnd(44)} ${String(first.memos.length).padStart(6)} memos         ${((performance.now() - t) / 1000).toFixed(3).padStart(6)} s`);
} finally {
  await server.close();
  rmSync(dataDir, { recursive: true, force: true });
}
