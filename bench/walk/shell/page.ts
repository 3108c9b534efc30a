// The walk bench's page in the shell's web view: builds on a module worker as the app does.
import { buildInWorker, type WorkerLike } from "../../../web/src/review/walk/workerClient";
import { WalkIndex } from "../../../web/src/review/walk/walkIndex";
import type { WalkNote, WalkSnapshot } from "../../../web/src/review/walk/types";
import { makeCorpus, withOneEdit } from "../corpus";

let wasm: WebAssembly.Module;
const module = async () => (wasm ??= await WebAssembly.compile(await (await fetch("segmenter.wasm")).arrayBuffer()));

/** Where the last build's time went: the request's copy on the page's thread, the segmenter's start and
 *  the build inside the worker, and the answer's way back (copied out, across, copied in). */
let phases = { sendMs: 0, startMs: 0, workerMs: 0, backMs: 0 };
let sendMs = 0;
const create = (): WorkerLike => {
  const worker = new Worker("worker.js", { type: "module" });
  const like: WorkerLike = { postMessage: (m, transfer) => { const t = performance.now(); worker.postMessage(m, transfer); sendMs = performance.now() - t; }, terminate: () => worker.terminate(), onmessage: null, onerror: null };
  worker.onmessage = (e) => {
    phases = { sendMs, startMs: e.data.startMs, workerMs: e.data.workerMs, backMs: performance.timeOrigin + performance.now() - e.data.postedAt };
    like.onmessage?.(e);
  };
  worker.onerror = (e) => like.onerror?.(e);
  return like;
};

let corpus: WalkNote[] = [];
let snapshot: WalkSnapshot | null = null;
let index: WalkIndex | null = null;

const time = async <T>(f: () => Promise<T> | T): Promise<[number, T]> => {
  const t0 = performance.now();
  const v = await f();
  return [performance.now() - t0, v];
};

(window as unknown as { bench: Record<string, (...a: any[]) => Promise<unknown>> }).bench = {
  async corpus(n: number) {
    corpus = makeCorpus(n);
    await module();
    let chars = 0;
    for (const c of corpus) chars += c.content.length;
    return { chars };
  },
  async cold() {
    const [ms, s] = await time(() => buildInWorker(corpus, undefined, create, module));
    snapshot = s;
    return ms;
  },
  async phases() {
    return phases;
  },
  async segmentOnly() {
    await module();
    const worker = new Worker("worker.js", { type: "module" });
    const [ms] = await time(
      () =>
        new Promise((resolve) => {
          worker.onmessage = (e) => resolve(e.data);
          worker.postMessage({ type: "segment", reqId: 1, notes: corpus, wasm });
        }),
    );
    worker.terminate();
    return ms;
  },
  async rebuild() {
    const next = withOneEdit(corpus);
    const previous = { ids: corpus.map((n) => n.id), contents: corpus.map((n) => n.content), tags: corpus.map((n) => n.tags), snapshot: snapshot! };
    const [ms, s] = await time(() => buildInWorker(next, previous, create, module));
    snapshot = s;
    corpus = next;
    return ms;
  },
  async restore() {
    const [ms, i] = await time(() => WalkIndex.fromSnapshot(snapshot!));
    index = i;
    return ms;
  },
  async related(count: number) {
    const ids = index!.ids();
    const times: number[] = [];
    for (let k = 0; k < count; k++) {
      const id = ids[(k * 7919) % ids.length];
      const t0 = performance.now();
      index!.related(id);
      times.push(performance.now() - t0);
    }
    return times;
  },
};
document.getElementById("status")!.textContent = "ready";
