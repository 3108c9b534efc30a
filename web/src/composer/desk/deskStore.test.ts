import { beforeEach, describe, expect, it } from "vitest";
import { addManual, deskStore, deskSummary, MAX_DESK_MATERIALS, togglePicked, withSource, type DeskState } from "./deskStore";

const source = (n: number) => ({
  sourceUid: "src",
  sourceTitle: "Source",
  sourceIsCollection: true,
  materials: Array.from({ length: n }, (_, i) => ({ uid: `m${i}`, via: "tag", label: `#t${i}` })),
});

beforeEach(() => deskStore.reset());

describe("desk store", () => {
  it("keeps the desk (and its picks) when the same draft starts again; another draft starts afresh", () => {
    let calls = 0;
    const stop = deskStore.subscribe(() => calls++);
    deskStore.start("d1");
    deskStore.update((s) => togglePicked(withSource(s, "d1", source(2)), "m0"));
    deskStore.start("d1");
    expect(deskStore.get()).toMatchObject({ draftUid: "d1", sourceUid: "src", picked: ["m1"] });
    expect(calls).toBe(2);
    deskStore.start("d2");
    expect(deskStore.get()).toEqual({ draftUid: "d2", sourceUid: "", sourceTitle: "", sourceIsCollection: false, materials: [], picked: [] });
    deskStore.reset();
    expect(deskStore.get()).toBeNull();
    expect(calls).toBe(4);
    stop();
  });

  it("ignores a materials answer for another draft", () => {
    deskStore.start("d2");
    deskStore.update((s) => withSource(s, "d1", source(3)));
    expect(deskStore.get()!.materials).toEqual([]);
  });

  it("does nothing to update without a desk", () => {
    deskStore.update((s) => withSource(s, "d1", source(3)));
    expect(deskStore.get()).toBeNull();
  });

  it("hands the sidebar one summary object while draft and title are unchanged", () => {
    expect(deskSummary()).toBeNull();
    deskStore.start("d1");
    const first = deskSummary();
    deskStore.update((s) => togglePicked(s, "x"));
    expect(deskSummary()).toBe(first);
    deskStore.update((s) => withSource(s, "d1", source(1)));
    expect(deskSummary()).toEqual({ draftUid: "d1", sourceTitle: "Source" });
  });
});

describe("desk updates", () => {
  const desk = (n: number): DeskState => withSource({ draftUid: "d", sourceUid: "", sourceTitle: "", sourceIsCollection: false, materials: [], picked: [] }, "d", source(n));

  it("picks every material of a source, keeping at most 30", () => {
    const s = desk(35);
    expect([s.materials.length, s.picked.length]).toEqual([MAX_DESK_MATERIALS, MAX_DESK_MATERIALS]);
  });

  it.each([
    ["a new card is added, picked, manual", desk(2), "new", ["m0", "m1", "new"], { uid: "new", via: "manual", label: "" }],
    ["a card already listed", desk(2), "m1", ["m0", "m1"], undefined],
    ["a 31st card", desk(30), "new", undefined, undefined],
  ])("addManual: %s", (_, s, uid, picked, added) => {
    const next = addManual(s, uid);
    if (!added) expect(next).toBe(s);
    else {
      expect(next.materials.at(-1)).toEqual(added);
      expect(next.picked).toEqual(picked);
    }
  });

  it("togglePicked removes a picked uid and appends an unpicked one", () => {
    const s = desk(3);
    expect(togglePicked(s, "m1").picked).toEqual(["m0", "m2"]);
    expect(togglePicked(togglePicked(s, "m1"), "m1").picked).toEqual(["m0", "m2", "m1"]);
  });
});
