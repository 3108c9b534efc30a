// Runs one build on a worker created for it and ended as soon as it answers. The segmenter's module is
// compiled once per page and handed to every build's worker.
import wasmUrl from "jieba-wasm/segmenter.wasm?url";
import { buffersOf, packNotes, packPrevious, receiveSnapshot } from "./wire";
import type { BuildAnswer, BuildRequest, PreviousBuild, WalkNote, WalkSnapshot } from "./types";

export interface WorkerLike {
  postMessage(message: BuildRequest, transfer: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<BuildAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

let compiled: Promise<WebAssembly.Module> | null = null;

function segmenterModule(): Promise<WebAssembly.Module> {
  compiled ??= fetch(wasmUrl)
    .then((r) => {
      if (!r.ok) throw new Error(`word segmenter HTTP ${r.status}`);
      return r.arrayBuffer();
    })
    .then((bytes) => WebAssembly.compile(bytes))
    .catch((e) => {
      compiled = null;
      throw e;
    });
  return compiled;
}

const createWalkWorker = (): WorkerLike =>
  new Worker(new URL("./walk.worker.ts", import.meta.url), { type: "module", name: "walk-index" }) as unknown as WorkerLike;

let counter = 0;

export async function buildInWorker(
  notes: WalkNote[],
  previous: PreviousBuild | undefined,
  create: () => WorkerLike = createWalkWorker,
  module: () => Promise<WebAssembly.Module> = segmenterModule,
): Promise<WalkSnapshot> {
  const wasm = await module();
  const reqId = ++counter;
  const worker = create();
  return new Promise<WalkSnapshot>((resolve, reject) => {
    worker.onmessage = (event) => {
      const answer = event.data;
      if (!answer || answer.reqId !== reqId) return;
      worker.terminate();
      if (answer.type === "ready") resolve(receiveSnapshot(answer.snapshot, notes));
      else reject(new Error(answer.message));
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      worker.terminate();
      reject(new Error(event.message || "walk worker crashed"));
    };
    const packedPrevious = previous && packPrevious(previous, notes);
    const request: BuildRequest = { type: "build", reqId, notes: packNotes(notes, packedPrevious?.same), wasm, previous: packedPrevious };
    worker.postMessage(request, buffersOf(request));
  });
}
