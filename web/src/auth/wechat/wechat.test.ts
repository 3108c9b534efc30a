import { describe, expect, it } from "vitest";
import { buildMpAuthorizeUrl, buildQrConnectUrl, relayedCode, relayWechatCode } from "./wechat";

describe("WeChat addresses", () => {
  it("builds the QR-connect and official-account URLs in order, with only the redirect encoded", () => {
    expect(buildQrConnectUrl("wxapp", "st1", "https://app.quorvale.com/auth/wechat-login", "https://open.weixin.qq.com")).toBe(
      "https://open.weixin.qq.com/connect/qrconnect?appid=wxapp&redirect_uri=https%3A%2F%2Fapp.quorvale.com%2Fauth%2Fwechat-login&response_type=code&scope=snsapi_login&state=st1#wechat_redirect",
    );
    expect(buildMpAuthorizeUrl("st2", "wxmp", "https://open.weixin.qq.com", "https://app.quorvale.com")).toBe(
      "https://open.weixin.qq.com/connect/oauth2/authorize?appid=wxmp&redirect_uri=https%3A%2F%2Fapp.quorvale.com%2Fauth%2Fwechat-mp-bind&response_type=code&scope=snsapi_userinfo&state=st2#wechat_redirect",
    );
  });
});

describe("relayed codes", () => {
  const web = "https://app.quorvale.com";
  it.each([
    [web, { type: "quorvale-wechat-oauth", code: "c", state: "s" }, { code: "c", state: "s" }],
    ["https://evil.example", { type: "quorvale-wechat-oauth", code: "c", state: "s" }, null],
    [web, { type: "other", code: "c", state: "s" }, null],
    [web, { type: "quorvale-wechat-oauth", code: "", state: "s" }, null],
    [web, { type: "quorvale-wechat-oauth", code: "c" }, null],
    [web, "quorvale-wechat-oauth", null],
    [web, null, null],
  ])("from %s with %j", (origin, data, want) => {
    expect(relayedCode({ origin, data }, web)).toEqual(want);
  });

  it("posts only to the listed origins, to the parent and to a distinct top window, skipping refusals", () => {
    const posts: [string, string][] = [];
    const target = (name: string, refuse?: string) => ({
      postMessage: (_: unknown, origin: string) => {
        if (origin === refuse) throw new Error("refused");
        posts.push([name, origin]);
      },
    });
    const parent = target("parent", "app://quorvale");
    const top = target("top");
    relayWechatCode("c", "s", { parent, top } as unknown as Window, ["https://app.quorvale.com", "app://quorvale"]);
    expect(posts).toEqual([
      ["parent", "https://app.quorvale.com"],
      ["top", "https://app.quorvale.com"],
      ["top", "app://quorvale"],
    ]);
  });
});

describe("the bridge page", () => {
  it("posts to the same origins as the app's list, never to every origin", async () => {
    const { readFileSync } = await import("node:fs");
    const { WECHAT_SHELL_ORIGINS } = await import("../settings");
    const html = readFileSync(new URL("../../../public/wechat-oauth-bridge.html", import.meta.url), "utf8");
    const list = JSON.parse(/ALLOWED_SHELL_ORIGINS = (\[[^\]]*\])/.exec(html)![1]!.replace(/,\s*\]/, "]"));
    expect(list).toEqual([...WECHAT_SHELL_ORIGINS]);
    expect(html).not.toMatch(/postMessage\([^)]*"\*"/);
  });
});
