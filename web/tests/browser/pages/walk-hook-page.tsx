// Test page: `useWalkIndex` over caches whose corpus reads and builds the test scripts, and a query cache
// whose memo list refreshes the test triggers.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createRoot } from "react-dom/client";
import { WalkCaches } from "../../../src/review/walk/caches";
import type { WalkNote, WalkSnapshot } from "../../../src/review/walk/types";
import { useWalkIndex } from "../../../src/review/walk/useWalkIndex";

declare global {
  interface Window {
    ready: boolean;
    reads: number;
    builds: number;
    /** What the next corpus read answers: notes, or an error message. */
    nextCorpus: string[] | string;
    failBuild: boolean;
    seen: { state: string; ids: string[] }[];
    refreshList: () => void;
    retry: () => void;
  }
}

const note = (id: string): WalkNote => ({ id, content: `内容${id}`, tags: [], createdAtSec: 1, relations: [], isWeRead: false });
const snapshotOf = (notes: WalkNote[]): WalkSnapshot => ({
  documents: notes.map((n) => ({ note: { id: n.id, preview: n.content, createdAtSec: 1 }, tags: [], terms: "", termEnds: new Uint32Array(0), frequencies: new Uint32Array(0), body: n.content, boundaries: new Uint8Array(n.content.length + 1), length: 0, isWeRead: false })),
  tags: {},
  links: {},
  averageLength: 1,
});

window.reads = 0;
window.builds = 0;
window.nextCorpus = ["a", "b"];
window.failBuild = false;
window.seen = [];

const caches = new WalkCaches(
  async () => {
    window.reads++;
    const next = window.nextCorpus;
    if (typeof next === "string") throw new Error(next);
    return next.map(note);
  },
  async (notes) => {
    window.builds++;
    if (window.failBuild) throw new Error("walk worker crashed");
    return snapshotOf(notes);
  },
);
const client = new QueryClient();
let n = 0;
window.refreshList = () => client.setQueryData(["memos", "list", { page: 1 }], { n: ++n });

function Probe() {
  const walk = useWalkIndex(caches, () => "users/1");
  window.retry = walk.retry;
  const ids = walk.index ? walk.index.ids() : [];
  const last = window.seen[window.seen.length - 1];
  if (!last || last.state !== walk.state || last.ids.join() !== ids.join()) window.seen.push({ state: walk.state, ids });
  return <p id="state">{walk.state}</p>;
}

createRoot(document.getElementById("root")!).render(
  <QueryClientProvider client={client}>
    <Probe />
  </QueryClientProvider>,
);
window.ready = true;
