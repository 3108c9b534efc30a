import { describe, expect, it } from "vitest";
import { changedFields, dayAllowed, fieldValue, monthCells, pickDay, proposedTime, type FieldValue, type PickerField } from "./datePicker";
import { dragIntent, followOffset, openWidth, releaseAt } from "./swipe";

const values = (v: Partial<Record<PickerField, string>>): Record<PickerField, FieldValue> => ({
  start: fieldValue(v.start),
  scheduled: fieldValue(v.scheduled),
  due: fieldValue(v.due),
});

describe("date picker rules", () => {
  it.each([
    ["14:10", "14:30"],
    ["14:40", "15:00"],
    ["14:58", "15:30"],
    ["23:58", "00:30"],
  ])("proposes %s -> %s", (at, expected) => {
    const [h, m] = at.split(":").map(Number);
    expect(proposedTime(new Date(2026, 4, 10, h, m, 42))).toBe(expected);
  });

  it("keeps due not before planned, moving a crossing time up", () => {
    const v = values({ scheduled: "2026-05-10 15:00", due: "2026-05-12 09:00" });
    expect(dayAllowed("due", "2026-05-09", v)).toBe(false);
    expect(dayAllowed("due", "2026-05-10", v)).toBe(true);
    expect(dayAllowed("scheduled", "2026-05-13", v)).toBe(false);
    expect(pickDay("due", "2026-05-10", v).due).toEqual({ date: "2026-05-10", time: "15:00" });
  });

  it("reports only changed fields, nothing when unchanged", () => {
    const initial = { scheduled: "2026-05-10", due: undefined };
    expect(changedFields(["scheduled", "due"], initial, values({ scheduled: "2026-05-10" }))).toEqual({});
    expect(changedFields(["scheduled", "due"], initial, values({ due: "2026-05-11 08:00" }))).toEqual({ scheduled: null, due: "2026-05-11 08:00" });
  });

  it("lays a month from the Sunday before to the Saturday after", () => {
    const cells = monthCells(2026, 5); // 1 May 2026 is a Friday, 31 May a Sunday
    expect(cells[0]).toBe("2026-04-26");
    expect(cells[cells.length - 1]).toBe("2026-06-06");
    expect(cells.length % 7).toBe(0);
  });
});

describe("swipe rows", () => {
  it("tells scrolling from swiping", () => {
    expect(dragIntent(5, 2)).toBe("pending");
    expect(dragIntent(11, 3)).toBe("horizontal");
    expect(dragIntent(5, 9)).toBe("scroll");
    expect(dragIntent(20, 20)).toBe("horizontal");
  });

  it("completes past 64 px and opens to the nearest stop", () => {
    const width = openWidth([{ key: "note" }, { key: "delete", iconOnly: true }, { key: "start" }]);
    expect(width).toBe(88 + 36 + 88 + 12 + 16);
    expect(followOffset(70, true, width)).toBe(70);
    expect(followOffset(200, true, width)).toBe(96);
    expect(followOffset(70, false, width)).toBe(0);
    expect(releaseAt(70, width, true)).toEqual({ offset: 0, complete: true });
    expect(releaseAt(60, width, true)).toEqual({ offset: 0, complete: false });
    expect(releaseAt(-50, width, true)).toEqual({ offset: 0, complete: false });
    expect(releaseAt(-100, width, true)).toEqual({ offset: -92, complete: false });
    expect(releaseAt(-200, width, true)).toEqual({ offset: -width, complete: false });
    expect(releaseAt(-100, 140, false)).toEqual({ offset: -140, complete: false });
    // a single icon opens 52 px wide: the finger's travel decides
    expect(releaseAt(-52, 52, false, -80)).toEqual({ offset: -52, complete: false });
    expect(releaseAt(-52, 52, false, -60)).toEqual({ offset: 0, complete: false });
  });
});
