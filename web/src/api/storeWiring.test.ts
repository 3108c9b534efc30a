// The store reaches the memo service as soon as start-up wires the page, before any composer loads.
import { afterEach, describe, expect, it, vi } from "vitest";
import { env, resetStoreEnv } from "../store";

const calls: Array<[string, unknown]> = [];
vi.mock("./clients", () => ({
  memoServiceClient: {
    getMemo: async (req: unknown) => {
      calls.push(["getMemo", req]);
      return { name: "memos/7", content: "from server" };
    },
    updateMemo: async (req: unknown) => {
      calls.push(["updateMemo", req]);
      return { name: "memos/7" };
    },
  },
}));

afterEach(() => {
  calls.length = 0;
  resetStoreEnv();
});

describe("store wiring at start-up", () => {
  it("sends the store's server reads and writes to the memo service client without any composer module", async () => {
    await expect(env.server.getMemo("memos/7")).rejects.toThrow(/not configured/);
    const { wireServices } = await import("../frame/boot/wiring");
    wireServices();
    expect(await env.server.getMemo("memos/7")).toMatchObject({ content: "from server" });
    await env.server.updateMemo({ name: "memos/7" } as never, ["content"]);
    expect(calls).toEqual([
      ["getMemo", { name: "memos/7" }],
      ["updateMemo", { memo: { name: "memos/7" }, updateMask: { paths: ["content"] } }],
    ]);
  });
});
