// What the initial-sync benchmarks share: the bench accounts and memos on the stand-in server, and the
// baseline, a bare SyncMemos walk over Node's fetch into better-sqlite3 with the app's schema.
import { createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-web";
import { AuthService, MemoService, UserService } from "@quorvale/proto";
import { openTempNodeDriver } from "../../web/src/store/nodeDriver";
import { INSERT_MEMO, memoValues, type WireMemo } from "./bareRows";

const WORDS = "memo note idea plan link task code read write think sync local merge tag list page".split(" ");

export function rand(seed: number): () => number {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export interface Meter {
  requests: number;
  sent: number;
  received: number;
  paths: string[];
}

/** Node's fetch, counting requests and body bytes (as they travel: compressed bodies at their wire size). */
export function meteredFetch(meter: Meter | null): typeof fetch {
  return async (input, init) => {
    const res = await fetch(input, init);
    if (!meter) return res;
    const url = new URL(typeof input === "string" ? input : input instanceof URL ? input.href : input.url);
    meter.requests++;
    meter.paths.push(url.pathname.replace("/memos.api.v1.", ""));
    const body = init?.body;
    meter.sent += typeof body === "string" ? Buffer.byteLength(body) : body instanceof Uint8Array ? body.byteLength : 0;
    const bytes = new Uint8Array(await res.arrayBuffer());
    const wire = Number(res.headers.get("content-length") ?? bytes.byteLength);
    meter.received += Number.isFinite(wire) ? wire : bytes.byteLength;
    return new Response(bytes, { status: res.status, statusText: res.statusText, headers: res.headers });
  };
}

export async function account(url: string, name: string): Promise<{ user: string; token: string }> {
  const anon = createConnectTransport({ baseUrl: url });
  await createClient(UserService, anon).createUser({ user: { username: name, password: "bench password" } });
  const res = await createClient(AuthService, anon).signIn({
    credentials: { case: "passwordCredentials", value: { username: name, password: "bench password" } },
  });
  return { user: res.user!.name, token: res.accessToken };
}

export async function fill(url: string, token: string, n: number): Promise<void> {
  const bearer: Interceptor = (next) => (req) => (req.header.set("Authorization", `Bearer ${token}`), next(req));
  const memos = createClient(MemoService, createConnectTransport({ baseUrl: url, interceptors: [bearer] }));
  const r = rand(n);
  let next = 0;
  await Promise.all(
    Array.from({ length: 8 }, async () => {
      while (next < n) {
        const i = next++;
        const words = Array.from({ length: 40 + Math.floor(r() * 200) }, () => WORDS[Math.floor(r() * WORDS.length)]);
        const content = `${words.slice(0, 8).join(" ")}\n\n${words.join(" ")} #${WORDS[i % WORDS.length]}\n\n- [ ] task ${i}`;
        await memos.createMemo({ memo: { content } });
      }
    }),
  );
}

/** The baseline: SyncMemos pages over plain fetch, JSON parsed, each page inserted in one transaction. */
export async function bareWalk(url: string, token: string): Promise<{ ms: number; rows: number }> {
  const store = openTempNodeDriver();
  const db = store.raw;
  const insert = db.prepare(INSERT_MEMO);
  const start = performance.now();
  let cursor = "";
  for (;;) {
    const res = await fetch(`${url}/memos.api.v1.MemoService/SyncMemos`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ cursor, pageSize: 200 }),
    });
    const page = (await res.json()) as { memos?: WireMemo[]; nextCursor?: string };
    db.transaction(() => {
      for (const m of page.memos ?? []) insert.run(...memoValues(m));
    })();
    if (!page.nextCursor) break;
    cursor = page.nextCursor;
  }
  const ms = performance.now() - start;
  const rows = (db.prepare("SELECT COUNT(*) AS n FROM memo").get() as { n: number }).n;
  store.dispose();
  return { ms, rows };
}

