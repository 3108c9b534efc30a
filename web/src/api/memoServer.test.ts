// The store's server side over a real memo service client, against the stand-in server.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Code } from "@connectrpc/connect";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, State } from "@quorvale/proto";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn } from "../../tests/sync/testing/profile";
import { isNotFoundError } from "../composer/save/controller";
import { memoServerOver } from "./memoServer";

let server: RunningServer;
let dir: string;
let client: ReturnType<typeof directClient>;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "qv-composer-server-"));
  server = await startServer({ dataDir: dir, port: 0, log: () => {} });
  const account = await createAccount(server.url);
  client = directClient(server.url, await signIn(server.url, account));
}, 60_000);

afterAll(async () => {
  await server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe("memo server over the memo service client", () => {
  it("creates, reads, updates only the masked fields, lists by state and deletes", async () => {
    const s = memoServerOver(async () => client);
    const made = await s.createMemo(create(MemoSchema, { content: "server side" }));
    expect((await s.getMemo(made.name)).content).toBe("server side");
    const updated = await s.updateMemo(create(MemoSchema, { name: made.name, content: "changed", state: State.ARCHIVED }), ["content"]);
    expect(updated.content).toBe("changed");
    expect(updated.state).toBe(State.NORMAL);
    await s.updateMemo(create(MemoSchema, { name: made.name, state: State.ARCHIVED }), ["state"]);
    expect((await s.listMemos({ state: "ARCHIVED" })).memos.map((m) => m.name)).toEqual([made.name]);
    expect((await s.listMemos({ state: State.NORMAL })).memos.map((m) => m.name)).not.toContain(made.name);
    await s.deleteMemo(made.name);
    const gone = await s.getMemo(made.name).then(
      () => null,
      (e: unknown) => e,
    );
    expect((gone as { code?: Code }).code).toBe(Code.NotFound);
    expect(isNotFoundError(gone)).toBe(true);
  });

  it("lists a memo's comments", async () => {
    const s = memoServerOver(() => client);
    const parent = await s.createMemo(create(MemoSchema, { content: "parent" }));
    const comment = await client.createMemoComment({ name: parent.name, comment: { content: "a comment" }, targetAnchor: "" });
    expect((await s.listMemoComments(parent.name)).memos.map((m) => m.name)).toEqual([comment.name]);
  });
});
