import { describe, expect, it } from "vitest";
import { Code, ConnectError } from "@connectrpc/connect";
import { pbkdf2Sync } from "node:crypto";
import { cooldownSeconds, normalizePin, parseCredentialRecord, pinFieldValue } from "./record";
import { classifyFailure } from "./failures";
import { deriveClientHash, hashesMatch } from "./crypto";
import { decodeLoadedBytes } from "./storage";

const v2 = { v: 2, saltB64: "c2FsdA==", iterations: 600000, hashB64: "aGFzaA==", generation: 3, updatedTs: 1700000000000 };
const v1 = { v: 1, saltB64: "c2FsdA==", iterations: 1000, hashB64: "aGFzaA==" };

describe("credential records", () => {
  it.each([
    ["a version 2 record", JSON.stringify(v2), 2],
    ["version 2 before it has verified (empty hash)", JSON.stringify({ ...v2, hashB64: "" }), 2],
    ["version 2 while configuring (generation 0)", JSON.stringify({ ...v2, generation: 0 }), 2],
    ["a version 1 record", JSON.stringify(v1), 1],
    ["version 1 with extra fields", JSON.stringify({ ...v1, generation: 9 }), 1],
    ["not JSON", "{v:2", null],
    ["JSON but not an object", "[1,2]", null],
    ["null", "null", null],
    ["empty text", "", null],
    ["unknown version", JSON.stringify({ ...v2, v: 3 }), null],
    ["v2 with an empty salt", JSON.stringify({ ...v2, saltB64: "" }), null],
    ["v2 with fractional iterations", JSON.stringify({ ...v2, iterations: 1.5 }), null],
    ["v2 with zero iterations", JSON.stringify({ ...v2, iterations: 0 }), null],
    ["v2 without a hash field", JSON.stringify({ ...v2, hashB64: undefined }), null],
    ["v2 with a negative generation", JSON.stringify({ ...v2, generation: -1 }), null],
    ["v2 without updatedTs", JSON.stringify({ ...v2, updatedTs: undefined }), null],
    ["v2 with a negative updatedTs", JSON.stringify({ ...v2, updatedTs: -5 }), null],
    ["v1 with an empty hash", JSON.stringify({ ...v1, hashB64: "" }), null],
    ["v1 with iterations as text", JSON.stringify({ ...v1, iterations: "1000" }), null],
  ])("%s", (_name, text, version) => {
    const r = parseCredentialRecord(text);
    expect(r?.v ?? null).toBe(version);
  });

  it("PIN rules: six ASCII digits after trimming; fields keep digits only", () => {
    expect(normalizePin(" 123456 ")).toBe("123456");
    for (const bad of ["12345", "1234567", "12345a", "１２３４５６", "123 456", ""]) expect(normalizePin(bad), bad).toBeNull();
    expect(pinFieldValue("12a3-45 678")).toBe("123456");
    expect(cooldownSeconds(29_001)).toBe(30);
    expect(cooldownSeconds(30_000)).toBe(30);
    expect(cooldownSeconds(0)).toBe(0);
    expect(cooldownSeconds(-10)).toBe(0);
  });
});

describe("failure classes", () => {
  const meta = (v: string) => new Headers({ "retry-after-seconds": v });
  it.each([
    ["NotFound", new ConnectError("x", Code.NotFound), { kind: "not_found" }],
    ["FailedPrecondition", new ConnectError("x", Code.FailedPrecondition), { kind: "pepper_missing" }],
    ["ResourceExhausted with a delay", new ConnectError("x", Code.ResourceExhausted, meta("42")), { kind: "rate_limited", retryAfterSeconds: 42 }],
    ["ResourceExhausted with 0", new ConnectError("x", Code.ResourceExhausted, meta("0")), { kind: "rate_limited", retryAfterSeconds: 1 }],
    ["ResourceExhausted with text", new ConnectError("x", Code.ResourceExhausted, meta("soon")), { kind: "rate_limited", retryAfterSeconds: 1 }],
    ["ResourceExhausted without metadata", new ConnectError("x", Code.ResourceExhausted), { kind: "rate_limited", retryAfterSeconds: 1 }],
    ["Unavailable", new ConnectError("x", Code.Unavailable), { kind: "network" }],
    ["DeadlineExceeded", new ConnectError("x", Code.DeadlineExceeded), { kind: "network" }],
    ["Unknown", new ConnectError("x", Code.Unknown), { kind: "network" }],
    ["a plain error", new TypeError("Failed to fetch"), { kind: "network" }],
    ["PermissionDenied", new ConnectError("x", Code.PermissionDenied), { kind: "unknown" }],
    ["Internal", new ConnectError("x", Code.Internal), { kind: "unknown" }],
  ])("%s", (_name, error, expected) => {
    expect(classifyFailure(error)).toEqual(expected);
  });
});

describe("client hash", () => {
  it("is PBKDF2-SHA256 over the PIN's bytes, 256 bits, as OpenSSL computes it", async () => {
    const salt = Buffer.from("0123456789abcdef0123456789abcdef");
    const expected = pbkdf2Sync("123456", salt, 1000, 32, "sha256").toString("base64");
    const h = await deriveClientHash("123456", salt.toString("base64"), 1000);
    expect(h).toBe(expected);
    expect(hashesMatch(h, expected)).toBe(true);
    expect(hashesMatch(h, await deriveClientHash("123457", salt.toString("base64"), 1000))).toBe(false);
    expect(hashesMatch(h, h.slice(0, -4) + "AAA=")).toBe(false);
    expect(hashesMatch("", "")).toBe(false);
    expect(hashesMatch("not base64!", h)).toBe(false);
  });
});

describe("loaded bytes", () => {
  const bytes = Array.from(new TextEncoder().encode('{"v":2}'));
  it.each([
    ["an array of numbers", bytes, '{"v":2}'],
    ["a typed array", Uint8Array.from(bytes), '{"v":2}'],
    ["an array buffer", Uint8Array.from(bytes).buffer, '{"v":2}'],
    ["an empty array", [], null],
    ["null", null, null],
  ])("%s", (_name, payload, text) => {
    expect(decodeLoadedBytes(payload)).toBe(text);
  });
  it.each([
    ["a text", "abc", "app_lock_load: unexpected payload"],
    ["an object", { 0: 1 }, "app_lock_load: unexpected payload"],
    ["a number above 255", [1, 256], "app_lock_load: invalid byte sequence"],
    ["a fraction", [1.5], "app_lock_load: invalid byte sequence"],
    ["a text element", ["1"], "app_lock_load: invalid byte sequence"],
  ])("refuses %s", (_name, payload, message) => {
    expect(() => decodeLoadedBytes(payload)).toThrow(message);
  });
});
