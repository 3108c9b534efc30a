import { describe, expect, it } from "vitest";
import { clipWarningsMessage, extractClipUrl, isValidClipAddress, needsSigninCapture, SIGNIN_CLIP_HOSTS, unsupportedClipSite } from "./clipRules";

describe("clip addresses", () => {
  it("finds the one address in pasted text", () => {
    const cases: [string, string | undefined][] = [
      ["https://example.com/a?b=1", "https://example.com/a?b=1"],
      ["  HTTP://Example.com/x  ", "HTTP://Example.com/x"],
      ["https://example.com/very/\nlong/path", "https://example.com/very/long/path"],
      ["看看这个 https://www.zhihu.com/question/1?utm=x 很好", "https://www.zhihu.com/question/1?utm=x"],
      ["two: http://a.example/1 and https://b.example/2", "http://a.example/1"],
      ["【标题】https://xhslink.com/a/Bc1，复制本条", "https://xhslink.com/a/Bc1"],
      ["no address here", undefined],
      ["ftp://example.com/file", undefined],
      ["https://", undefined],
    ];
    for (const [text, expected] of cases) expect(extractClipUrl(text), text).toBe(expected);
  });

  it("accepts one http(s) address without white space", () => {
    expect(isValidClipAddress(" https://a.example/x ")).toBe(true);
    expect(isValidClipAddress("https://a.example/x y")).toBe(false);
    expect(isValidClipAddress("https://")).toBe(false);
    expect(isValidClipAddress("mailto:a@b.example")).toBe(false);
  });

  it("matches site lists by host or a subdomain of it", () => {
    expect(needsSigninCapture("https://www.zhihu.com/p/1", SIGNIN_CLIP_HOSTS)).toBe(true);
    expect(needsSigninCapture("https://zhuanlan.ZHIHU.com/p/1", SIGNIN_CLIP_HOSTS)).toBe(true);
    expect(needsSigninCapture("https://notzhihu.com/p/1", SIGNIN_CLIP_HOSTS)).toBe(false);
    expect(needsSigninCapture("not a url", SIGNIN_CLIP_HOSTS)).toBe(false);
    expect(unsupportedClipSite("https://v.douyin.com/abc")?.label).toBe("抖音");
    expect(unsupportedClipSite("https://example.com/")).toBeUndefined();
  });

  it("puts a saved clip's warnings into one message", () => {
    const t = (k: string) => `<${k}>`;
    expect(clipWarningsMessage([], t)).toBeUndefined();
    expect(clipWarningsMessage([{ code: "media_not_mirrored" }, { code: "video_failed" }], t)).toBe("<editor.clip-panel.warning-media>");
    expect(clipWarningsMessage([{ code: "existing_note_not_modified" }], t)).toBe("<editor.clip-panel.warning-existing-note>");
    expect(clipWarningsMessage([{ code: "existing_note_not_modified" }, { code: "x" }], t)).toBe(
      "<editor.clip-panel.warning-media> <editor.clip-panel.warning-existing-note>",
    );
  });
});
