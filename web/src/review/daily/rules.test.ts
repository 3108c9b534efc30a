import { describe, expect, it } from "vitest";
import { arrowAction, dayHeading, dragAxis, dragOutcome, dragTransform, groupByLocalDay, momentumStep, recentSpeed, stackDepth } from "./rules";

describe("card stack", () => {
  it.each([
    { remaining: undefined, has: undefined, depth: 3 },
    { remaining: undefined, has: true, depth: 3 },
    { remaining: 0, has: true, depth: 1 },
    { remaining: 7, has: true, depth: 3 },
    { remaining: 2, has: undefined, depth: 2 },
    { remaining: 0, has: undefined, depth: 0 },
    { remaining: 9, has: false, depth: 0 },
  ])("remaining $remaining, next $has: $depth", ({ remaining, has, depth }) => {
    expect(stackDepth(remaining, has)).toBe(depth);
  });
});

describe("drag", () => {
  it.each([
    { axis: null, dx: 8, dy: 2, out: null },
    { axis: null, dx: 11, dy: 3, out: "x" },
    { axis: null, dx: 3, dy: 20, out: null },
    { axis: null, dx: 3, dy: 31, out: "y" },
    { axis: "x", dx: 20, dy: 35, out: "y" },
    { axis: "x", dx: 60, dy: 35, out: "x" },
  ] as const)("axis $axis with ($dx, $dy) is $out", ({ axis, dx, dy, out }) => {
    expect(dragAxis(axis, dx, dy)).toBe(out);
  });

  it.each([
    { dx: -89, speed: 0, back: false, out: "submit" },
    { dx: -88, speed: 0, back: false, out: "stay" },
    { dx: -21, speed: -0.6, back: false, out: "submit" },
    { dx: -21, speed: 0.6, back: false, out: "stay" },
    { dx: -19, speed: -2, back: false, out: "stay" },
    { dx: 100, speed: 0, back: true, out: "back" },
    { dx: 100, speed: 0, back: false, out: "stay" },
  ] as const)("release at $dx with $speed px/ms, back $back: $out", ({ dx, speed, back, out }) => {
    expect(dragOutcome(dx, speed, back)).toBe(out);
  });

  it("the card follows by 0.6 and turns; a right drag without a card behind only stretches", () => {
    expect(dragTransform(-100, false)).toEqual({ x: -60, rotate: -2 });
    expect(dragTransform(100, true)).toEqual({ x: 60, rotate: 2 });
    expect(dragTransform(100, false)).toEqual({ x: 60, rotate: 0 });
    expect(dragTransform(25, false).x).toBe(30);
  });

  it("speed reads the last 90 ms only", () => {
    expect(recentSpeed([{ t: 0, x: 0 }, { t: 100, x: 0 }, { t: 150, x: -30 }])).toBeCloseTo(-0.6);
    expect(recentSpeed([{ t: 0, x: 0 }, { t: 500, x: -30 }])).toBe(0);
  });

  it("momentum is clamped, decays and stops", () => {
    expect(momentumStep(10, 1)).toEqual({ move: 4, speed: 4 * 0.998 });
    expect(momentumStep(0.01, 16)).toBeNull();
    let v = 4;
    let steps = 0;
    for (let s = momentumStep(v, 16); s; s = momentumStep(v, 16)) {
      v = s.speed;
      steps++;
    }
    expect(steps).toBeGreaterThan(10);
    expect(Math.abs(v)).toBeLessThan(0.02);
  });
});

describe("arrow keys", () => {
  const key = (k: string, o: Partial<{ altKey: boolean; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; repeat: boolean }> = {}) => ({ key: k, altKey: false, ctrlKey: false, metaKey: false, shiftKey: false, repeat: false, ...o });
  const el = (tagName: string, o: { type?: string; editable?: boolean; within?: string } = {}) =>
    ({ tagName, type: o.type, isContentEditable: !!o.editable, closest: (sel: string) => (o.within && sel.includes(o.within) ? {} : null) }) as unknown as EventTarget;
  const div = el("DIV");
  const input = el("INPUT", { type: "text" });
  const box = el("INPUT", { type: "checkbox" });
  const editable = el("DIV", { editable: true });
  const inEditor = el("SPAN", { within: ".cm-editor" });
  const radioInSheet = el("INPUT", { type: "radio", within: "[role=dialog]" });
  it.each([
    { e: key("ArrowRight"), target: div, out: "submit" },
    { e: key("ArrowLeft"), target: div, out: "back" },
    { e: key("ArrowRight", { metaKey: true }), target: div, out: null },
    { e: key("ArrowRight", { repeat: true }), target: div, out: null },
    { e: key("ArrowRight"), target: input, out: null },
    { e: key("ArrowRight"), target: box, out: "submit" },
    { e: key("ArrowRight"), target: editable, out: null },
    { e: key("ArrowRight"), target: inEditor, out: null },
    { e: key("ArrowLeft"), target: radioInSheet, out: null },
    { e: key("ArrowUp"), target: div, out: null },
  ])("$e.key with $e: $out", ({ e, target, out }) => {
    expect(arrowAction(e, target)).toBe(out);
  });
});

describe("history days", () => {
  const ts = (y: number, m: number, d: number, h: number) => Math.floor(new Date(y, m, d, h).getTime() / 1000);
  it("groups consecutive items of one local day", () => {
    const items = [ts(2026, 11, 17, 22), ts(2026, 11, 17, 0), ts(2026, 11, 16, 23), ts(2026, 11, 17, 9)].map((reviewTs, i) => ({ reviewTs, i }));
    expect(groupByLocalDay(items).map((g) => g.items.map((x) => x.i))).toEqual([[0, 1], [2], [3]]);
  });

  it("heads today, yesterday and other years", () => {
    const t = (k: string, o?: Record<string, unknown>) => (o ? `${k}:${o.count}` : k);
    const now = new Date(2026, 11, 17, 12);
    const day = (y: number, m: number, d: number) => Math.floor(new Date(y, m, d).getTime() / 1000);
    expect(dayHeading(day(2026, 11, 17), 2, now, t, "en")).toBe("common.today · Thu, Dec 17 · review.history-count:2");
    expect(dayHeading(day(2026, 11, 16), 1, now, t, "en")).toBe("common.yesterday · Wed, Dec 16 · review.history-count:1");
    expect(dayHeading(day(2025, 11, 31), 1, new Date(2026, 0, 2), t, "en")).toBe("Dec 31, 2025 · review.history-count:1");
  });
});
