// The collections list against the stand-in: a collection created as the name dialog does reaches the server
// flagged and private, lands in the local mirror, and both the mirror and the server list it among the
// collections only, while the ordinary list leaves it out.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { create } from "@bufbuild/protobuf";
import { createClient, type Interceptor } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { MemoSchema, MemoService, State, Visibility, type Memo } from "@quorvale/proto";
import { startServer, type RunningServer } from "@quorvale/server";
import { QueryClient } from "@tanstack/react-query";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createAccount, signIn } from "../../tests/sync/testing/profile";
import { configureStore, createMemoMutationOptions, listMemosSource, resetStoreEnv, setLocalDbFactory, setLocalStoreUser, type ListMemosRequest } from "../store";
import type { MemoServer } from "../store/env";
import { openTempNodeDriver } from "../store/nodeDriver";
import { newCollectionContent } from "./model";
import { COLLECTION_LIST_REQUEST } from "./queries";

let server: RunningServer;
let scratch = "";
let db: ReturnType<typeof openTempNodeDriver>;
let memos: ReturnType<typeof createClient<typeof MemoService>>;
let online = true;

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), "qv-collist-"));
  server = await startServer({ dataDir: scratch, port: 0, log: () => {} });
  const account = await createAccount(server.url);
  const token = await signIn(server.url, account);
  const bearer: Interceptor = (next) => (req) => {
    req.header.set("Authorization", `Bearer ${token}`);
    return next(req);
  };
  memos = createClient(MemoService, createConnectTransport({ baseUrl: server.url, httpVersion: "1.1", interceptors: [bearer] }));
  db = openTempNodeDriver();
  setLocalDbFactory(async () => db);
  resetStoreEnv();
  configureStore({
    isShellWindow: () => true,
    isOnline: () => online,
    scheduleSync: () => {},
    warn: () => {},
    // only what a collection's creation and the lists call
    server: {
      createMemo: (memo: Memo) => memos.createMemo({ memo }),
      listMemos: (r: ListMemosRequest) => memos.listMemos({ ...r, state: r.state as State | undefined }),
    } as Partial<MemoServer> as MemoServer,
  });
  setLocalStoreUser(account.user);
  // an ordinary memo, made on the server and known to the mirror only through the list below
  await memos.createMemo({ memo: { content: "plain card", visibility: Visibility.PRIVATE } });
}, 60_000);

afterAll(async () => {
  db?.dispose();
  await server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const names = (r: { memos: Memo[] }) => r.memos.map((m) => m.name);
// the collections view's paged request
const PAGED: ListMemosRequest = { state: State.NORMAL, orderBy: "display_time desc", filter: "collection", pageSize: 16, onlyCollections: true };

describe("collections through the stand-in", () => {
  it("a created collection is private and flagged on the server, and only collection lists show it, from the mirror and from the server", async () => {
    const client = new QueryClient();
    const created = await createMemoMutationOptions(client).mutationFn!(
      create(MemoSchema, { content: newCollectionContent("  Water "), visibility: Visibility.PRIVATE, collection: true }),
      undefined as never,
    );
    const onServer = await memos.getMemo({ name: created.name });
    expect({ content: onServer.content, collection: onServer.collection, visibility: onServer.visibility }).toEqual({
      content: "### Water",
      collection: true,
      visibility: Visibility.PRIVATE,
    });
    for (const request of [COLLECTION_LIST_REQUEST, PAGED]) {
      // the mirror answers inside the shell
      expect(names(await listMemosSource(request))).toEqual([created.name]);
      expect(names(await memos.listMemos({ ...request, state: request.state as State | undefined }))).toEqual([created.name]);
    }
    // the ordinary list leaves the collection out, in the mirror as on the server
    expect(names(await listMemosSource({ pageSize: 50 }))).not.toContain(created.name);
    expect(names(await memos.listMemos({ pageSize: 50 }))).not.toContain(created.name);
    expect((await memos.listMemos({ pageSize: 50 })).memos.map((m) => m.content)).toEqual(["plain card"]);
  });
});
