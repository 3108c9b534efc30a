// The word segmenter behind the index: jieba in dictionary mode with unknown-word guessing. The worker
// loads it once; the rules of a failed start live here so the Node tests can drive them.
import { buildPacked } from "./build";
import { rebuildPacked } from "./repack";
import { unpackNotes } from "./wire";
import type { BuildAnswer, BuildRequest, Segmenter } from "./types";

export interface JiebaApi {
  tokenize?: (text: string, mode: string, hmm?: boolean | null) => { start: number; end: number }[];
  cut?: (text: string, hmm?: boolean | null) => string[];
}

/** Wraps a started segmenter. A start that threw counts only when the probe cannot segment. */
export function segmenterFrom(api: JiebaApi, initError?: unknown): Segmenter {
  if (initError !== undefined) {
    let probe: unknown;
    try {
      probe = api.cut?.("。", false);
    } catch {
      probe = undefined;
    }
    if (!Array.isArray(probe)) throw initError instanceof Error ? initError : new Error(String(initError));
  }
  const tokenize = api.tokenize;
  if (typeof tokenize !== "function") throw new Error("word segmenter has no tokenize operation");
  return { spans: (text) => tokenize(text, "default", true) };
}

/**
 * One build request answered; a loader failure or a build error answers "error". The segmenter starts
 * only when a note needs segmenting, so a rebuild whose notes are all unchanged never starts it.
 */
export function answerBuild(request: BuildRequest, loadSegmenter: (request: BuildRequest) => Segmenter): BuildAnswer {
  try {
    let started: Segmenter | null = null;
    const segmenter: Segmenter = { spans: (text) => (started ??= loadSegmenter(request)).spans(text) };
    const notes = unpackNotes(request.notes);
    const snapshot = request.previous ? rebuildPacked(notes, request.previous, segmenter) : buildPacked(notes, segmenter);
    return { type: "ready", reqId: request.reqId, snapshot };
  } catch (e) {
    return { type: "error", reqId: request.reqId, message: e instanceof Error ? e.message : String(e) };
  }
}
