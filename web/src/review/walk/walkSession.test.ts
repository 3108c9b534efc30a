import { describe, expect, it } from "vitest";
import { parseWalkSession, serialiseWalkSession, validEdge, walkSessionKey } from "./walkSession";

describe("stored walk session", () => {
  it("keeps the last 200 of 250 steps", () => {
    const steps = Array.from({ length: 250 }, (_, i) => ({ id: `m${i}`, via: null }));
    const read = parseWalkSession(JSON.stringify({ v: 1, steps }))!;
    expect(read.length).toBe(200);
    expect(read[0].id).toBe("m50");
    expect(JSON.parse(serialiseWalkSession(steps)).steps.length).toBe(200);
  });

  it.each([
    ["version 2", JSON.stringify({ v: 2, steps: [{ id: "a", via: null }] })],
    ["not JSON", "{"],
    ["no steps", JSON.stringify({ v: 1 })],
    ["null", "null"],
  ])("reads nothing from %s", (_, text) => {
    expect(parseWalkSession(text)).toBeNull();
  });

  it("drops steps without an id and edges that fail the test", () => {
    const text = JSON.stringify({
      v: 1,
      steps: [
        { id: "", via: null },
        { id: "a", via: { from: "x", to: "a", kind: "text", evidence: 5, score: "0.5" } },
        { id: "b", via: { from: "a", to: "b", kind: "walk", evidence: "" } },
        { id: "c", via: { from: "b", to: "c", kind: "tag", evidence: "t", score: 0.7 } },
        { id: "d", via: { from: "", to: "d", kind: "jump" } },
      ],
    });
    expect(parseWalkSession(text)).toEqual([
      { id: "a", via: { from: "x", to: "a", kind: "text", evidence: "" } },
      { id: "b", via: null },
      { id: "c", via: { from: "b", to: "c", kind: "tag", evidence: "t", score: 0.7 } },
      { id: "d", via: null },
    ]);
    expect(validEdge({ from: "a", to: "b", kind: "jump", evidence: "", score: Infinity })).toEqual({ from: "a", to: "b", kind: "jump", evidence: "" });
  });

  it("keys the record by user", () => {
    expect(walkSessionKey("users/1")).toBe("memos-walk-session:users/1");
    expect(walkSessionKey(null)).toBe("memos-walk-session");
  });
});
