import { describe, expect, it, vi } from "vitest";
import type { BuildAnswer, BuildRequest } from "./types";
import { buildInWorker, type WorkerLike } from "./workerClient";
import { packSnapshot } from "./wire";

class FakeWorker implements WorkerLike {
  onmessage: WorkerLike["onmessage"] = null;
  onerror: WorkerLike["onerror"] = null;
  posted: BuildRequest[] = [];
  terminate = vi.fn();
  postMessage(message: BuildRequest, _transfer: Transferable[]) {
    this.posted.push(message);
  }
  answer(a: BuildAnswer) {
    this.onmessage?.({ data: a } as MessageEvent<BuildAnswer>);
  }
}

const module = async () => ({}) as WebAssembly.Module;
const snapshot = { documents: [], tags: Object.create(null), links: Object.create(null), averageLength: 1 };
const packed = packSnapshot(snapshot);

describe("build worker client", () => {
  it("ignores answers to other requests, then resolves and ends the worker", async () => {
    const worker = new FakeWorker();
    const build = buildInWorker([], undefined, () => worker, module);
    await vi.waitFor(() => expect(worker.posted.length).toBe(1));
    const { reqId, wasm } = worker.posted[0];
    expect(wasm).toBeDefined();
    worker.answer({ type: "ready", reqId: reqId + 100, snapshot: { ...packed, averageLength: 9 } });
    expect(worker.terminate).not.toHaveBeenCalled();
    worker.answer({ type: "ready", reqId, snapshot: packed });
    await expect(build).resolves.toStrictEqual(snapshot);
    expect(worker.terminate).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["an error answer", (w: FakeWorker, id: number) => w.answer({ type: "error", reqId: id, message: "segmenter failed" }), "segmenter failed"],
    ["a crash with a message", (w: FakeWorker) => w.onerror?.({ message: "out of memory" } as ErrorEvent), "out of memory"],
    ["a crash without one", (w: FakeWorker) => w.onerror?.({ message: "" } as ErrorEvent), "walk worker crashed"],
  ])("rejects on %s and ends the worker", async (_, fail, message) => {
    const worker = new FakeWorker();
    const build = buildInWorker([], undefined, () => worker, module);
    await vi.waitFor(() => expect(worker.posted.length).toBe(1));
    fail(worker, worker.posted[0].reqId);
    await expect(build).rejects.toThrow(message);
    expect(worker.terminate).toHaveBeenCalled();
  });

  it("fails without a worker when the segmenter module cannot be had", async () => {
    const create = vi.fn(() => new FakeWorker());
    await expect(buildInWorker([], undefined, create, () => Promise.reject(new Error("HTTP 404")))).rejects.toThrow("HTTP 404");
    expect(create).not.toHaveBeenCalled();
  });
});
