import { describe, expect, it } from "vitest";
import { newestFirst, normalizePairingCode, replyMessage, tokenTimes } from "./rules";

describe("pairing and token texts", () => {
  it.each([
    [" ab12cd ", "AB12CD"],
    ["AB12CD", "AB12CD"],
    ["   ", ""],
    ["\tx9z\n", "X9Z"],
  ])("%j is sent as %j", (typed, sent) => {
    expect(normalizePairingCode(typed)).toBe(sent);
  });

  it.each([
    [400, JSON.stringify({ message: "配对码无效或已过期" }), "配对码无效或已过期"],
    [400, JSON.stringify({ message: "" }), "HTTP 400"],
    [502, "<html>", "HTTP 502"],
    [500, "null", "HTTP 500"],
  ])("a %d reply reads %j as %j", (status, body, text) => {
    expect(replyMessage(status, body)).toBe(text);
  });

  it("orders newest first and words the expiry only when there is one", () => {
    expect(newestFirst([{ t: 1 }, { t: 3 }, { t: 2 }], (r) => r.t).map((r) => r.t)).toEqual([3, 2, 1]);
    const fmt = (d: Date) => d.toISOString().slice(0, 10);
    expect(tokenTimes(86_400, undefined, "Expires ", fmt)).toBe("1970-01-02");
    expect(tokenTimes(86_400, 86_400 * 31, "Expires ", fmt)).toBe("1970-01-02 · Expires 1970-02-01");
  });
});
