// The build's worker: created for one build, ended by the page once it answers.
import { initSync, tokenize, cut } from "jieba-wasm/web";
import { answerBuild, segmenterFrom } from "./segmenter";
import { buffersOf } from "./wire";
import type { BuildRequest, Segmenter } from "./types";

let segmenter: Segmenter | null = null;

function load(request: BuildRequest): Segmenter {
  if (segmenter) return segmenter;
  if (!request.wasm) throw new Error("word segmenter module missing");
  let initError: unknown;
  try {
    initSync({ module: request.wasm });
  } catch (e) {
    initError = e;
  }
  // A failed start is not kept: the next build tries again.
  segmenter = segmenterFrom({ tokenize, cut }, initError);
  return segmenter;
}

self.onmessage = (event: MessageEvent<BuildRequest>) => {
  const request = event.data;
  if (!request || request.type !== "build") return;
  const answer = answerBuild(request, load);
  self.postMessage(answer, { transfer: answer.type === "ready" ? buffersOf(answer) : [] });
};
