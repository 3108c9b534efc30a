import { describe, expect, it } from "vitest";
import {
  downloadFailureText,
  errorKey,
  exportFileName,
  extensionBadge,
  fileNameError,
  importErrorOf,
  lastJobLine,
  pendingCards,
  progressPercent,
  shownFileName,
  sizeText,
  stepAfterPoll,
  type ImportJob,
} from "./rules";

const job = (over: Partial<ImportJob>): ImportJob => ({
  id: "j",
  status: "DONE",
  source: "obsidian",
  filename: "",
  archiveSize: 0,
  totalNotes: 0,
  totalCards: 0,
  totalTags: 0,
  totalImages: 0,
  totalAttachmentBytes: 0,
  existingCards: 0,
  unsupported: [],
  processedNotes: 0,
  processedCards: 0,
  skippedCards: 0,
  finishedTs: 0,
  updatedTs: 0,
  ...over,
});

describe("import file checks", () => {
  it.each([
    ["vault.zip", "zip", null],
    ["VAULT.ZIP", "zip", null],
    ["notes.enex", "zip", "zip-only"],
    ["notes.enex", "enex", null],
    ["notes.zip", "enex", null],
    ["notes.xml", "enex", "enex-only"],
    ["NOTES.MD", "markdown", null],
    ["a.markdown", "markdown", null],
    ["a.txt", "markdown", "md-only"],
    ["zip", "zip", "zip-only"],
  ] as const)("%s for %s -> %s", (name, format, expected) => {
    expect(fileNameError(name, format)).toBe(expected);
  });

  it.each([
    ["a.ENEX", "zip", ".enex", "a.ENEX"],
    ["a.markdown", "markdown", ".md", "a.markdown"],
    ["a.zip", "zip", ".zip", "a.zip"],
    ["", "zip", ".zip", "export.zip"],
    ["", "enex", ".zip", "notes.enex"],
    ["", "markdown", ".zip", "notes.md"],
  ] as const)("badge and shown name of %j (%s)", (name, format, badge, shown) => {
    expect(extensionBadge(name)).toBe(badge);
    expect(shownFileName(name, format)).toBe(shown);
  });
});

describe("figures and texts", () => {
  it.each([
    [0, "0 MB"],
    [-5, "0 MB"],
    [1, "1 KB"],
    [1536, "2 KB"],
    [1_048_575, "1 MB"], // rounds to 1024 KB
    [1_048_576, "1 MB"],
    [5.4 * 1_048_576, "5 MB"],
    [10.6 * 1_048_576, "11 MB"],
    [1023 * 1_048_576, "1023 MB"],
    [1024 * 1_048_576, "1.0 GB"],
    [2.25 * 1024 * 1_048_576, "2.3 GB"],
  ])("size %d -> %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it("counts progress over written and skipped cards", () => {
    expect(progressPercent(job({ totalCards: 0 }))).toBe(0);
    expect(progressPercent(job({ totalCards: 3, processedCards: 1 }))).toBe(33);
    expect(progressPercent(job({ totalCards: 3, processedCards: 1, skippedCards: 1 }))).toBe(67);
    expect(progressPercent(job({ totalCards: 2, processedCards: 2, skippedCards: 1 }))).toBe(100);
    expect(pendingCards(job({ totalCards: 10, processedCards: 4, skippedCards: 1 }))).toBe(5);
    expect(pendingCards(job({ totalCards: 2, processedCards: 4 }))).toBe(0);
  });

  it("pads every part of an export name but the year, in local time", () => {
    const at = new Date(2026, 0, 2, 3, 4, 5);
    expect(exportFileName("memos", at)).toBe("quorvale-export-20260102-030405.zip");
    expect(exportFileName("full", at)).toBe("quorvale-backup-20260102-030405.zip");
  });

  it("words the latest job by its status", () => {
    expect(lastJobLine(job({ status: "RUNNING", processedCards: 3, skippedCards: 2, totalCards: 9 }), "en")).toEqual({
      key: "last-active",
      values: { done: 5, total: 9 },
      active: true,
    });
    expect(lastJobLine(job({ status: "PENDING" }), "en")).toMatchObject({ key: "last-pending", active: true });
    expect(lastJobLine(job({ status: "FAILED" }), "en")).toMatchObject({ key: "last-failed", active: false });
    expect(lastJobLine(job({ status: "CANCELED", processedCards: 4 }), "en")).toMatchObject({ key: "last-canceled", values: { count: 4 } });
    const ts = new Date(2026, 2, 7, 12).getTime() / 1000;
    const done = lastJobLine(job({ status: "DONE", processedCards: 7, finishedTs: 0, updatedTs: ts }), "en");
    expect(done).toMatchObject({ key: "last-done", values: { count: 7, date: "Mar 7" }, active: false });
  });
});

describe("errors and steps", () => {
  it("builds request errors from the reply", () => {
    const e = importErrorOf(413, JSON.stringify({ code: "archive_too_large", message: "too big", usedBytes: 10, limitBytes: 5 }));
    expect([e.code, e.message, e.status, e.usedBytes, e.limitBytes]).toEqual(["archive_too_large", "too big", 413, 10, 5]);
    const plain = importErrorOf(502, "<html>bad gateway</html>");
    expect([plain.code, plain.message, plain.usedBytes]).toEqual(["import_failed", "HTTP 502", undefined]);
    expect(importErrorOf(500, "null").code).toBe("import_failed");
  });

  it.each([
    ["unrecognized_archive", "error-invalid"],
    ["archive_too_large", "error-too-large"],
    ["note_too_large", "error-note-too-large"],
    ["archive_expired", "error-expired"],
    ["import_disabled", "error-disabled"],
    ["import_failed", "error-generic"],
    ["constructor", "error-generic"],
  ])("%s -> %s", (code, key) => {
    expect(errorKey(code)).toBe(key);
  });

  it.each([
    ["PENDING", "importing"],
    ["RUNNING", "importing"],
    ["DONE", "done"],
    ["CANCELED", "stopped"],
    ["FAILED", "interrupted"],
  ] as const)("a polled %s job leads to %s", (status, step) => {
    expect(stepAfterPoll({ status })).toBe(step);
  });

  it("toasts Chinese server messages as they are and others with the generic text", () => {
    const t = (k: string) => `<${k}>`;
    expect(downloadFailureText(new Error("导出太频繁"), t)).toBe("导出太频繁");
    expect(downloadFailureText(new Error("Download failed: HTTP 500"), t)).toBe("<message.download-failed>");
    expect(downloadFailureText(undefined, t)).toBe("<message.download-failed>");
  });
});
