import { describe, expect, it } from "vitest";
import { badgeCount, chromiumMajor, composeClientLog, initialType, mineTarget, planAttachments, scrubLog, sizeKb } from "./rules";

describe("feedback types and opening", () => {
  it.each([
    [undefined, "SUGGESTION"],
    ["BUG", "BUG"],
    ["ACCOUNT", "ACCOUNT"],
    ["PRAISE", "OTHER"],
    [3, "OTHER"],
  ])("initial type %j -> %s", (given, type) => {
    expect(initialType(given)).toBe(type);
  });

  it.each([
    [{ feedbackId: 0 }, { view: "mine", thread: null }],
    [{ feedbackId: -3 }, { view: "mine", thread: null }],
    [{ feedbackId: 1.5 }, { view: "mine", thread: null }],
    [{ feedbackId: 7 }, { view: "mine", thread: "feedbacks/7" }],
    [{ feedbackId: 7, initialFeedbackName: "feedbacks/9" }, { view: "mine", thread: "feedbacks/9" }],
    [{ initialFeedbackName: "../x" }, { view: "mine", thread: null }],
    [null, { view: "mine", thread: null }],
  ])("mine %j", (detail, target) => {
    expect(mineTarget(detail)).toEqual(target);
  });

  it.each([
    [0, "0"],
    [99, "99"],
    [100, "99+"],
  ])("badge %i", (n, text) => {
    expect(badgeCount(n)).toBe(text);
  });
});

describe("attachments", () => {
  const png = { size: 1000, type: "image/png" };
  it("takes none of six files", () => {
    expect(planAttachments(Array(6).fill(png), 0)).toEqual({ tooMany: true, files: [] });
    expect(planAttachments([png, png], 4).tooMany).toBe(true);
  });

  it("checks each file's size and type, in order, up to the room left", () => {
    const plan = planAttachments(
      [
        { size: 10_485_761, type: "image/png" },
        { size: 10, type: "application/x-msdownload" },
        { size: 10, type: "" },
        { size: 10_485_760, type: "IMAGE/JPEG; q=1" },
        png,
      ],
      0,
    );
    expect(plan.files.map((f) => (f.verdict.take ? "take" : f.verdict.reason))).toEqual(["too-large", "type-not-allowed", "type-not-allowed", "take", "take"]);
    expect(planAttachments([png, png], 3).files.map((f) => f.verdict.take)).toEqual([true, true]);
  });

  it("shows sizes in KB with one decimal", () => {
    expect(sizeKb(1536)).toBe("1.5 KB");
  });
});

describe("client log", () => {
  const seeded = [
    "[info] fetch Authorization: Bearer eyJhbGciOi.secret-part_1",
    '[info] {"refreshToken":"rt-12345","accessToken":"at-999"}',
    "[warn] GET https://api.example/x?access_token=tok123&page=2",
    "[info] play http://127.0.0.1:8081/file/attachments/u1/stream?token=ABCDEFGHIJKLMNOPQRSTUVWXYZabcd",
    "[info] reading_key=rk-7788 applied",
    "[info] key qvpat_abcDEF-123_x used",
    "[info] cookie memos_refresh=r3fr3sh; Path=/",
  ].join("\n");

  it("carries none of the tokens seeded into the console", () => {
    const log = composeClientLog(["shell started"], seeded);
    for (const secret of ["eyJhbGciOi", "rt-12345", "at-999", "tok123", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", "rk-7788", "qvpat_abc", "r3fr3sh"]) {
      expect(log).not.toContain(secret);
    }
    expect(log.startsWith("shell started\n--- webview ---\n[info] fetch Authorization: Bearer [redacted]")).toBe(true);
    expect(log).toContain("page=2");
  });

  it("leaves ordinary lines alone and keeps the last 120,000 characters", () => {
    expect(scrubLog("[info] saved memo abc in 12 ms")).toBe("[info] saved memo abc in 12 ms");
    expect(composeClientLog(null, "x")).toBe("x");
    const long = composeClientLog([], `${"a".repeat(130_000)}END`);
    expect(long).toHaveLength(120_000);
    expect(long.endsWith("END")).toBe(true);
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", null],
    ["Mozilla/5.0 (Linux; Android 13) AppleWebKit/537.36 Chrome/118.0.5993.80 Mobile Safari/537.36", 118],
  ])("chromium major of %s", (ua, major) => {
    expect(chromiumMajor(ua)).toBe(major);
  });
});
