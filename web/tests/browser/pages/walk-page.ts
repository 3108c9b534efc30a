// Test page: the walk index built on its worker with the segmenter module compiled by the page.
import { buildInWorker } from "../../../src/review/walk/workerClient";
import { WalkIndex } from "../../../src/review/walk/walkIndex";
import type { PreviousBuild, WalkNote, WalkSnapshot } from "../../../src/review/walk/types";

declare global {
  interface Window {
    ready: boolean;
    /** Builds on a worker; answers the snapshot with byte arrays as plain lists, or the error's message. */
    walkBuild: (notes: WalkNote[], previous?: PreviousBuild) => Promise<{ snapshot?: unknown; error?: string; related?: unknown }>;
    lastSnapshot: WalkSnapshot | null;
  }
}

window.lastSnapshot = null;
window.walkBuild = async (notes, previous) => {
  try {
    const snapshot = await buildInWorker(notes, previous);
    window.lastSnapshot = snapshot;
    const index = WalkIndex.fromSnapshot(snapshot);
    const plain = { ...snapshot, documents: snapshot.documents.map((d) => ({ ...d, boundaries: [...d.boundaries], frequencies: [...d.frequencies], termEnds: [...d.termEnds] })) };
    return { snapshot: plain, related: index.related(notes[0].id) };
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
};
window.ready = true;
