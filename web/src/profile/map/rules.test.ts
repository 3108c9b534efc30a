import { create } from "@bufbuild/protobuf";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import { LocationSchema, MemoSchema } from "@quorvale/proto";
import { describe, expect, it } from "vitest";
import { creatorIdOf, locatedMemos, popupDate, tileTemplate } from "./rules";

const memo = (name: string, at?: { latitude: number; longitude: number }, snippet = "") =>
  create(MemoSchema, { name, snippet, displayTime: timestampFromMs(Date.UTC(2024, 4, 3, 12)), location: at && create(LocationSchema, at) });

describe("memo map rules", () => {
  it("keeps the memos with a usable place, with their short id, date and trimmed snippet", () => {
    const got = locatedMemos([
      memo("memos/a1", { latitude: 48.86, longitude: 2.34 }, "  Louvre  "),
      memo("memos/b2"),
      memo("memos/c3", { latitude: 91, longitude: 0 }),
      memo("memos/d4", { latitude: 10, longitude: -181 }),
      memo("memos/e5", { latitude: Number.NaN, longitude: 3 }),
      memo("memos/f6", { latitude: 0, longitude: 0 }),
    ]);
    expect(got.map((m) => [m.uid, m.lat, m.lng, m.snippet])).toEqual([
      ["a1", 48.86, 2.34, "Louvre"],
      ["f6", 0, 0, ""],
    ]);
    expect(got[0]!.displayTime?.toISOString()).toBe("2024-05-03T12:00:00.000Z");
  });

  it.each([
    ["users/12", "12"],
    ["users/012x", undefined],
    ["users/", undefined],
    ["12", undefined],
    ["users/1 || true", undefined],
  ])("the creator filter takes the id of %j: %j", (name, id) => {
    expect(creatorIdOf(name)).toBe(id);
  });

  it("takes the build's template of the theme, else the API server's own tiles", () => {
    const none = { light: "", dark: "", attribution: "" };
    expect(tileTemplate(none, false, "http://127.0.0.1:8081")).toBe("http://127.0.0.1:8081/tiles/light/{z}/{x}/{y}.png");
    expect(tileTemplate(none, true, "http://127.0.0.1:8081/")).toBe("http://127.0.0.1:8081/tiles/dark/{z}/{x}/{y}.png");
    const own = { light: "https://t.example/l/{z}/{x}/{y}.png", dark: "https://t.example/d/{z}/{x}/{y}.png", attribution: "" };
    expect(tileTemplate(own, true, "http://127.0.0.1:8081")).toBe(own.dark);
    expect(tileTemplate(own, false, "http://127.0.0.1:8081")).toBe(own.light);
  });

  it("writes the popup's date with numeric year, short month and numeric day in the locale", () => {
    const d = new Date(2024, 4, 3, 12);
    expect(popupDate(d, "en")).toBe("May 3, 2024");
    expect(popupDate(d, "zh-Hans")).toBe("2024年5月3日");
    expect(popupDate(undefined, "en")).toBe("");
  });
});
