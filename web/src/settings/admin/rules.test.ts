import { describe, expect, it } from "vitest";
import {
  addReaction,
  feedbackFilter,
  idpSavable,
  idpTemplate,
  isLocalAiHost,
  pageOf,
  parseContentLengthLimit,
  parseExcludedIds,
  sameValue,
  storageSavable,
  uploadLimitMb,
  type StorageDraft,
} from "./rules";

describe("field checks", () => {
  it.each([
    ["0", 0],
    ["16000", 16000],
    [" 250 ", 250],
    ["16001", null],
    ["-1", null],
    ["1.5", null],
    ["1e3", null],
    ["", null],
    ["abc", null],
  ])("content length %j -> %j", (text, value) => {
    expect(parseContentLengthLimit(text)).toBe(value);
  });

  it.each([
    ["19，34 35,ab,-2", [19, 34, 35]],
    ["7,7, 0", [7]],
    ["", []],
  ])("exclusion %j applies %j", (text, ids) => {
    expect(parseExcludedIds(text)).toEqual(ids);
  });

  it("adds a reaction once, trimmed", () => {
    expect(addReaction(["👍", "❤️"], " 👍 ")).toEqual(["👍", "❤️"]);
    expect(addReaction(["👍"], " 🎉")).toEqual(["👍", "🎉"]);
    expect(addReaction(["👍"], "  ")).toEqual(["👍"]);
  });

  it.each([
    ["32", 32],
    ["abc", 0],
    ["", 0],
    ["-4", 0],
  ])("upload limit %j -> %i", (text, mb) => {
    expect(uploadLimitMb(text)).toBe(mb);
  });

  it.each([
    ["http://localhost:11434", true],
    ["http://127.0.0.1:8000/v1", true],
    ["http://0.0.0.0", true],
    ["http://gpu-box.local/v1", true],
    ["https://api.openai.com/v1", false],
    ["http://localhost.example.com", false],
    ["not a url", false],
  ])("%s is local: %s", (url, local) => {
    expect(isLocalAiHost(url)).toBe(local);
  });

  it.each([
    ["ALL", "ALL", ""],
    ["OPEN", "ALL", "status==OPEN"],
    ["ALL", "BUG", "type==BUG"],
    ["RESOLVED", "ACCOUNT", "status==RESOLVED,type==ACCOUNT"],
    ["OPEN,type==X", "x", ""],
  ])("feedback filter %s %s", (status, type, text) => {
    expect(feedbackFilter(status, type)).toBe(text);
  });
});

describe("save enabled", () => {
  const s3: StorageDraft = {
    type: "S3",
    uploadLimitMb: 32,
    template: "assets/{timestamp}_{filename}",
    s3: { accessKeyId: "AK", accessKeySecret: "SK", endpoint: "https://s3", region: "r", bucket: "b", usePathStyle: false },
  };
  const loaded: StorageDraft = { ...s3, type: "LOCAL" };

  it.each([
    ["an S3 store with every text", s3, true],
    ["an S3 store with an empty bucket", { ...s3, s3: { ...s3.s3, bucket: "" } }, false],
    ["no upload limit", { ...s3, uploadLimitMb: 0 }, false],
    ["a local store without a template", { ...loaded, template: " " }, false],
    ["nothing changed", loaded, false],
    ["the database store with a new limit", { ...loaded, type: "DATABASE" as const, template: "", uploadLimitMb: 8 }, true],
  ])("storage: %s", (_label, draft, ok) => {
    expect(storageSavable(draft, loaded)).toBe(ok);
  });

  it("needs the client secret of an OAuth 2 provider only when creating", () => {
    const github = idpTemplate("GitHub");
    github.oauth.clientId = "cid";
    expect(idpSavable(github, true)).toBe(false);
    expect(idpSavable(github, false)).toBe(true);
    expect(idpSavable({ ...github, title: " " }, false)).toBe(false);
    const wechat = idpTemplate("WeChat");
    expect(wechat.title).toBe("微信");
    wechat.wechat.webAppId = "wx1";
    expect([idpSavable(wechat, true), idpSavable(wechat, false)]).toEqual([false, true]);
    expect(idpSavable(idpTemplate("Custom"), false)).toBe(false);
  });

  it("compares values deeply", () => {
    expect(sameValue({ a: [1, { b: 2n }] }, { a: [1, { b: 2n }] })).toBe(true);
    expect(sameValue({ a: [1, { b: 2n }] }, { a: [1, { b: 3n }] })).toBe(false);
    expect(sameValue({ a: 1 }, { a: 1, b: undefined })).toBe(false);
  });

  it("pages 50 rows at a time", () => {
    const rows = Array.from({ length: 120 }, (_, i) => i);
    expect(pageOf(rows, 3)).toMatchObject({ page: 3, pages: 3, rows: rows.slice(100) });
    expect(pageOf(rows, 9).page).toBe(3);
    expect(pageOf([], 1)).toMatchObject({ page: 1, pages: 1, rows: [] });
  });
});
