// The page of the in-shell sync benchmark: the front end's own store, sync engine and server clients,
// bundled as they are and run in the shell's web view, so every memo goes through the byte route and the
// shell's SQL service as in the app. `window.bench` is driven through WebDriver.
import { appFetch, memoServiceClient, setAccessToken } from "../../../web/src/api";
import { API_BASE_URL } from "../../../web/src/api/config";
import { getAccessToken } from "../../../web/src/api/session/tokens";
import { getLocalDb, listMemosSource, setLocalStoreUser } from "../../../web/src/store";
import { configureSync } from "../../../web/src/sync/env";
import { initialSync, setSyncUserName } from "../../../web/src/sync";
import { BARE_PAGE, INSERT_MEMO, memoValues, type WireMemo } from "../bareRows";

declare global {
  interface Window {
    bench: Record<string, (...args: any[]) => Promise<unknown>>;
  }
}

async function memoRows(): Promise<number> {
  const rows = await (await getLocalDb()).select<{ n: number }>("SELECT COUNT(*) AS n FROM memo");
  return Number(rows[0]?.n ?? 0);
}

window.bench = {
  async signIn(token: string) {
    await setAccessToken(token, new Date(Date.now() + 24 * 3600 * 1000));
    // The page's sync environment without its toasts (nothing here shows them).
    configureSync({
      memoClient: memoServiceClient,
      fetch: (input, init) => appFetch(input, init),
      apiBaseUrl: () => API_BASE_URL,
      getAccessToken: () => getAccessToken(),
      toast: () => {},
      invalidate: () => {},
      warn: (...a: unknown[]) => console.warn(...a),
    });
    await getLocalDb();
    return API_BASE_URL;
  },

  /** The engine's initial sync into the empty local mirror. */
  async engine(user: string) {
    setLocalStoreUser(user);
    setSyncUserName(user);
    const t0 = performance.now();
    const done = await initialSync(user);
    const ms = performance.now() - t0;
    return { ms, done, rows: await memoRows() };
  },

  /** The bare walk through the bridge: SyncMemos pages on the page's fetch, one SQL batch per page. */
  async bareWalk(token: string) {
    const db = await getLocalDb();
    const t0 = performance.now();
    let cursor = "";
    for (;;) {
      const res = await appFetch(`${API_BASE_URL}/memos.api.v1.MemoService/SyncMemos`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ cursor, pageSize: 200 }),
      });
      const page = (await res.json()) as { memos?: WireMemo[]; nextCursor?: string };
      await db.batch((page.memos ?? []).map((m) => ({ query: INSERT_MEMO, values: memoValues(m) })));
      if (!page.nextCursor) break;
      cursor = page.nextCursor;
    }
    return { ms: performance.now() - t0, rows: await memoRows() };
  },

  /** One page of the home list through the store against the same page as one plain query, alternated. */
  async listPage(user: string, runs: number) {
    setLocalStoreUser(user);
    const db = await getLocalDb();
    const store: number[] = [];
    const bare: number[] = [];
    const storePage = await listMemosSource({});
    const barePage = await db.select<{ name: string }>(BARE_PAGE, [user, "NORMAL", 50]);
    const same = storePage.memos.map((m) => m.name).join() === barePage.map((r) => r.name).join();
    for (let i = 0; i < runs; i++) {
      let t = performance.now();
      await listMemosSource({});
      store.push(performance.now() - t);
      t = performance.now();
      await db.select(BARE_PAGE, [user, "NORMAL", 50]);
      bare.push(performance.now() - t);
    }
    return { store, bare, same, count: storePage.memos.length };
  },
};
document.getElementById("status")!.textContent = "ready";
