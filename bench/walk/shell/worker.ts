// The bench's worker: the index's own build answer, or the segmenter alone over the same bodies. A build
// answer also says how long the segmenter's start and the build itself took inside the worker.
import { initSync, tokenize, cut } from "jieba-wasm/web";
import { answerBuild, segmenterFrom } from "../../../web/src/review/walk/segmenter";
import { buffersOf } from "../../../web/src/review/walk/wire";
import { blankHashtags, cleanText } from "../../../web/src/review/walk/text";
import type { BuildRequest, WalkNote } from "../../../web/src/review/walk/types";

self.onmessage = async (event: MessageEvent<BuildRequest | { type: "segment"; reqId: number; notes: WalkNote[]; wasm: WebAssembly.Module }>) => {
  const msg = event.data;
  if (msg.type === "segment") {
    initSync({ module: msg.wasm });
    let spans = 0;
    for (const n of msg.notes) spans += tokenize(blankHashtags(cleanText(n.content)), "default", true).length;
    self.postMessage({ type: "segmented", reqId: msg.reqId, spans });
    return;
  }
  let startMs = 0;
  const t0 = performance.now();
  const answer = answerBuild(msg, (r) => {
    const s0 = performance.now();
    initSync({ module: r.wasm! });
    startMs = performance.now() - s0;
    return segmenterFrom({ tokenize, cut });
  });
  const workerMs = performance.now() - t0;
  self.postMessage({ ...answer, workerMs, startMs, postedAt: performance.timeOrigin + performance.now() }, { transfer: answer.type === "ready" ? buffersOf(answer) : [] });
};
