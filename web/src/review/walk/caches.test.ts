import { describe, expect, it, vi } from "vitest";
import { WalkCaches } from "./caches";
import type { PreviousBuild, WalkNote, WalkSnapshot } from "./types";

const note = (id: string, content = id): WalkNote => ({ id, content, tags: [], createdAtSec: 1, relations: [], isWeRead: false });
const snapshotOf = (notes: WalkNote[]): WalkSnapshot => ({
  documents: notes.map((n) => ({ note: { id: n.id, preview: n.content, createdAtSec: 1 }, tags: [], terms: "", termEnds: new Uint32Array(0), frequencies: new Uint32Array(0), body: n.content, boundaries: new Uint8Array(n.content.length + 1), length: 0, isWeRead: false })),
  tags: {},
  links: {},
  averageLength: 1,
});

function setup(read: () => Promise<WalkNote[]> = async () => [note("a")]) {
  const build = vi.fn(async (notes: WalkNote[], _previous: PreviousBuild | undefined) => snapshotOf(notes));
  let now = 1000;
  const caches = new WalkCaches(read, build, () => now);
  return { caches, build, tick: (ms: number) => (now += ms) };
}

describe("walk caches", () => {
  it("reuses the corpus unless forced or another user asks; a failed load is forgotten", async () => {
    let fail = false;
    const read = vi.fn(async () => {
      if (fail) throw new Error("offline");
      return [note("a")];
    });
    const { caches, tick } = setup(read);
    expect(await caches.loadCorpus("u1", false)).toMatchObject({ fromCache: false, loadedAt: 1000 });
    tick(5);
    expect(await caches.loadCorpus("u1", false)).toMatchObject({ fromCache: true, loadedAt: 1000 });
    await caches.loadCorpus("u2", false);
    expect(read).toHaveBeenCalledTimes(2);
    fail = true;
    await expect(caches.loadCorpus("u2", true)).rejects.toThrow("offline");
    fail = false;
    expect(await caches.loadCorpus("u2", false)).toMatchObject({ fromCache: false });
  });

  it("shares one build per identical corpus, keeps three, and drops other users' builds", async () => {
    const { caches, build } = setup();
    const corpora = [[note("a")], [note("a"), note("b")], [note("a"), note("b"), note("c")], [note("d", "dddd")]];
    const first = await caches.snapshot("u1", corpora[0]);
    expect(await caches.snapshot("u1", [note("z")])).toBe(first); // same count, newest time and length
    for (const c of corpora.slice(1)) await caches.snapshot("u1", c);
    expect(caches.cachedKeys()).toEqual(["u1:2:1:2", "u1:3:1:3", "u1:1:1:4"]);
    await caches.snapshot("u2", corpora[0]);
    expect(caches.cachedKeys()).toEqual(["u2:1:1:1"]);
    expect(build).toHaveBeenCalledTimes(5);
  });

  it("hands the last finished build of the same user to the next one", async () => {
    const { caches, build } = setup();
    const one = [note("a", "one")];
    const two = [note("a", "one"), note("b", "two")];
    const s1 = await caches.snapshot("u1", one);
    await caches.snapshot("u1", two);
    expect(build.mock.calls[0][1]).toBeUndefined();
    expect(build.mock.calls[1][1]).toEqual({ ids: ["a"], contents: ["one"], tags: [one[0].tags], snapshot: s1 });
    await caches.snapshot("u2", one);
    expect(build.mock.calls[2][1]).toBeUndefined();
  });

  it("forgets a failed build so the next attempt builds again", async () => {
    const build = vi.fn().mockRejectedValueOnce(new Error("walk worker crashed")).mockImplementation(async (n: WalkNote[]) => snapshotOf(n));
    const caches = new WalkCaches(async () => [], build);
    await expect(caches.snapshot("u1", [note("a")])).rejects.toThrow("walk worker crashed");
    expect(caches.cachedKeys()).toEqual([]);
    await expect(caches.snapshot("u1", [note("a")])).resolves.toMatchObject({ averageLength: 1 });
    expect(build).toHaveBeenCalledTimes(2);
  });

  it("restores each snapshot once", async () => {
    const { caches } = setup();
    const s = await caches.snapshot("u1", [note("a")]);
    expect(caches.index(s)).toBe(caches.index(s));
    expect((await caches.index(s)).ids()).toEqual(["a"]);
  });
});
