// The split into cards works on the server's copy of a memo: a device sends the memo's unsent edits first
// (waiting for a cycle that read the row too early), says when it cannot, and mirrors the cards the server
// made. One device against the stand-in with its fake AI.

import { Code, ConnectError } from "@connectrpc/connect";
import { State, type Memo } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { SyncMemoClient } from "../../src/sync/env";
import type { Profile } from "./testing/profile";
import { World } from "./testing/world";

vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

let world: World;
beforeAll(async () => {
  world = await new World({ server: { ai: {} } }).start();
});
afterAll(() => world.close());

type Hooks = Partial<Record<"updateMemo" | "syncMemos", (real: () => Promise<unknown>) => Promise<unknown>>>;

/** A device whose update and pull calls a case may answer itself. */
async function device(): Promise<Profile & { hooks: Hooks; updates: string[] }> {
  const p = (await world.profile(await world.account())) as Profile & { hooks: Hooks; updates: string[] };
  p.hooks = {};
  p.updates = [];
  const real = p.m.syncEnv.memoClient;
  const hooked = (method: "updateMemo" | "syncMemos") => (req: never) => {
    if (method === "updateMemo") p.updates.push((req as { memo: { content: string } }).memo.content);
    const call = () => (real[method] as (r: unknown) => Promise<unknown>)(req);
    const hook = p.hooks[method];
    return hook ? hook(call) : call();
  };
  p.m.configureSync({ memoClient: { ...real, updateMemo: hooked("updateMemo"), syncMemos: hooked("syncMemos") } as SyncMemoClient });
  return p;
}

async function ai(p: Profile, path: string, body: unknown) {
  const res = await fetch(`${world.url}/api/v1/luhmann-split/${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${p.token}` },
    body: JSON.stringify(body),
  });
  return (await res.json()) as { atoms?: { title: string; body: string; tags: string[] }[]; createdNames?: string[] };
}

/** A memo the server has, then edited on the device only. */
async function editedMemo(p: Profile, content: string): Promise<Memo> {
  const memo = await p.m.createLocalMemo({ content: "first draft" });
  await p.cycle();
  await p.m.updateLocalMemo(memo.name, { content });
  return memo;
}

const uid = (name: string) => name.slice("memos/".length);

describe("before a split", () => {
  it("sends the device's edit, so the atoms are of the text the user sees; the cards land in the mirror", async () => {
    const p = await device();
    const memo = await editedMemo(p, "Heat kills seeds\n\nWorms need air #soil");
    expect(await p.m.pushMemoNow(memo.name)).toBe(true);
    expect((await p.row(memo.name))?.sync_status).toBe("synced");
    const preview = await ai(p, "preview", { memoUid: uid(memo.name) });
    expect(preview.atoms!.map((a) => a.title)).toEqual(["Heat kills seeds", "Worms need air"]);

    const { createdNames } = await ai(p, "commit", { memoUid: uid(memo.name), atoms: preview.atoms, disposition: "archive" });
    const client = await world.client(p.opts.account);
    p.m.configureStore({ server: { getMemo: (name: string) => client.getMemo({ name }) } as never });
    expect(await p.m.mirrorServerMemos(createdNames!)).toEqual(createdNames);
    for (const name of createdNames!) expect(await p.row(name)).toMatchObject({ sync_status: "synced" });
    expect((await p.row(createdNames![1]!))?.content).toContain("Worms need air");
    // offline nothing is asked, nothing stored
    p.setOnline(false);
    expect(await p.m.mirrorServerMemos(["memos/elsewhere"])).toEqual([]);
    p.setOnline(true);
    expect((await client.getMemo({ name: memo.name })).state).toBe(State.ARCHIVED);
  });

  it("follows a cycle that read the row before the edit with one that sends it", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "one" });
    await p.cycle();
    let release!: () => void;
    let entered!: () => void;
    const inPull = new Promise<void>((r) => (entered = r));
    p.hooks.syncMemos = async (real) => {
      delete p.hooks.syncMemos;
      entered();
      await new Promise<void>((r) => (release = r));
      return real();
    };
    const early = p.cycle();
    await inPull; // that cycle's push is over
    await p.m.updateLocalMemo(memo.name, { content: "one, edited while a cycle ran" });
    const pushed = p.m.pushMemoNow(memo.name);
    release();
    await early;
    expect(await pushed).toBe(true);
    expect(p.updates).toEqual(["one, edited while a cycle ran"]);
  });

  it("sends the merge a newer server copy made in a second cycle", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "a\nb\nc" });
    await p.cycle();
    const client = await world.client(p.opts.account);
    await client.updateMemo({ memo: { name: memo.name, content: "a\nb\nC" }, updateMask: { paths: ["content"] } });
    await p.m.updateLocalMemo(memo.name, { content: "A\nb\nc" });
    expect(await p.m.pushMemoNow(memo.name)).toBe(true);
    expect((await client.getMemo({ name: memo.name })).content).toBe("A\nb\nC");
  });

  it.each([
    ["the server refuses the text", (p: Profile & { hooks: Hooks }) => void (p.hooks.updateMemo = async () => Promise.reject(new ConnectError("too long", Code.InvalidArgument)))],
    ["the device is offline", (p: Profile) => p.setOnline(false)],
  ])("answers that the edit is still unsent when %s", async (_, fault) => {
    const p = await device();
    const memo = await editedMemo(p, "edited here only");
    fault(p);
    expect(await p.m.pushMemoNow(memo.name)).toBe(false);
    expect((await p.row(memo.name))?.sync_status).toBe("dirty");
    const client = await world.client(p.opts.account);
    expect((await client.getMemo({ name: memo.name })).content).toBe("first draft");
  });

  it("has nothing to send for a synchronised memo or one the mirror lacks", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "kept" });
    await p.cycle();
    p.updates.length = 0;
    expect(await p.m.pushMemoNow(memo.name)).toBe(true);
    expect(await p.m.pushMemoNow("memos/not-here")).toBe(true);
    expect(p.updates).toEqual([]);
  });
});
