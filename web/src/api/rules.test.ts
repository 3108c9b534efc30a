// The pure rules of the API layer: which URLs count as the API's, which texts the server's errors get,
// what a settings merge keeps.
import { describe, expect, it } from "vitest";
import { ConnectError, Code } from "@connectrpc/connect";
import { signupReferrerOrigin } from "./appFetch";
import { apiBaseSetting, fontHostSetting, mapTileSettings } from "./buildSetting";
import { cjkServerMessage, errorMessageOf, serverErrorKey, signInErrorKey } from "./errors";
import { extractIdentityProviderIdFromName, extractMemoIdFromName, buildUserSettingName } from "./resources";
import { mergeGeneralSetting } from "./session/authStore";
import { isApiUrl, toFileUrl } from "./transport";

describe("isApiUrl (API at http://127.0.0.1:8081, no page origin)", () => {
  it.each([
    ["  /file/attachments/a/b.png \n", true],
    ["http://127.0.0.1:8081/file/x", true],
    ["https://127.0.0.1:8081/file/x", false],
    ["http://127.0.0.1:8082/file/x", false],
    ["//elsewhere.example/file/x", false],
    ["https://elsewhere.example/?next=http://127.0.0.1:8081/", false],
    ["", false],
    ["   ", false],
  ])("%j -> %s", (url, expected) => {
    expect(isApiUrl(url)).toBe(expected);
  });

  it("makes server file paths absolute and leaves the rest", () => {
    expect(toFileUrl("/file/attachments/x/a.png")).toBe("http://127.0.0.1:8081/file/attachments/x/a.png");
    expect(toFileUrl("https://cdn.example/a.png")).toBe("https://cdn.example/a.png");
    expect(toFileUrl("")).toBe("");
  });
});

describe("build setting of the API origin", () => {
  it.each([
    [undefined, "http://127.0.0.1:8081"],
    ["https://api.example.com", "https://api.example.com"],
    ["http://localhost:9000", "http://localhost:9000"],
  ])("%s -> %s", (value, origin) => expect(apiBaseSetting(value)).toBe(origin));

  it.each(["http://api.example.com", "https://api.example.com/v1", "https://api.example.com/", "ftp://x", "not a url"])(
    "refuses %s",
    (value) => expect(() => apiBaseSetting(value)).toThrow(/QV_API_BASE/),
  );

  it("checks the font host by the same rules, with its own default and name", () => {
    expect(fontHostSetting(undefined)).toBe("http://127.0.0.1:8081");
    expect(fontHostSetting("https://fonts.example.com")).toBe("https://fonts.example.com");
    expect(() => fontHostSetting("http://fonts.example.com")).toThrow(/QV_FONT_HOST must use https/);
  });

  it("checks the map's tile templates: both or neither, https (clear only on loopback), with {z}, {x} and {y}", () => {
    const light = "https://tiles.example/light/{z}/{x}/{y}.png";
    const dark = "https://tiles.example/dark/{z}/{x}/{y}@2x.png";
    expect(mapTileSettings({})).toEqual({ light: "", dark: "", attribution: "" });
    expect(mapTileSettings({ QV_MAP_TILES_LIGHT: ` ${light} `, QV_MAP_TILES_DARK: dark, QV_MAP_ATTRIBUTION: " © Tiles " })).toEqual({ light, dark, attribution: "© Tiles" });
    expect(mapTileSettings({ QV_MAP_TILES_LIGHT: "http://127.0.0.1:9/{z}/{x}/{y}.png", QV_MAP_TILES_DARK: "http://localhost:9/{z}/{x}/{y}.png" }).light).toBe("http://127.0.0.1:9/{z}/{x}/{y}.png");
    const refused: [Record<string, string>, RegExp][] = [
      [{ QV_MAP_TILES_LIGHT: light }, /set together/],
      [{ QV_MAP_TILES_LIGHT: light, QV_MAP_TILES_DARK: "https://tiles.example/dark/{z}/{x}.png" }, /QV_MAP_TILES_DARK must hold \{z\}, \{x\} and \{y\}/],
      [{ QV_MAP_TILES_LIGHT: "http://tiles.example/{z}/{x}/{y}.png", QV_MAP_TILES_DARK: dark }, /QV_MAP_TILES_LIGHT must use https/],
      [{ QV_MAP_TILES_LIGHT: "file:///tiles/{z}/{x}/{y}.png", QV_MAP_TILES_DARK: dark }, /must use https/],
      [{ QV_MAP_TILES_LIGHT: "tiles/{z}/{x}/{y}.png", QV_MAP_TILES_DARK: dark }, /is not a URL/],
    ];
    for (const [env, error] of refused) expect(() => mapTileSettings(env)).toThrow(error);
  });
});

describe("sign-up referrer", () => {
  it.each([
    ["https://partner.example/page?x=1", "app.example", "https://partner.example"],
    ["https://app.example/other", "app.example", undefined],
    ["javascript:alert(1)", "app.example", undefined],
    ["not a url", "app.example", undefined],
    ["", "app.example", undefined],
  ])("%j on %s -> %s", (referrer, host, expected) => expect(signupReferrerOrigin(referrer, host)).toBe(expected));
});

describe("server error texts", () => {
  const rpc = (message: string, code = Code.InvalidArgument) => new ConnectError(message, code);
  it.each([
    [rpc("unmatched username and password"), "auth.error-unmatched-credentials"],
    [rpc("Verification code not found or expired"), "auth.error-code-expired"],
    [rpc("phone number is already bound to another user"), "setting.account-binding-section.phone-already-bound-other"],
    [rpc("this wechat is already bound to another user"), "setting.account-binding-section.wechat-already-bound-other"],
    [rpc("reading source not bound"), "setting.reading-sync-section.not-bound-error"],
    [new Error("user registration is not allowed"), "auth.error-registration-closed"],
    ["please wait before requesting another code", "auth.error-code-rate-limited"],
    [rpc("username already exists", Code.AlreadyExists), "auth.error-generic"],
    [new TypeError("Failed to fetch"), "auth.error-generic"],
  ])("%s -> %s", (error, key) => expect(signInErrorKey(error)).toBe(key));

  it("answers nothing without a fallback and shows Chinese server texts as they are", () => {
    expect(serverErrorKey(rpc("something else"))).toBeUndefined();
    expect(cjkServerMessage(rpc("  账号已冻结  "))).toBe("账号已冻结");
    expect(cjkServerMessage(rpc("frozen"))).toBeUndefined();
    expect(errorMessageOf({ message: 42 })).toBe("42");
    expect(errorMessageOf(null)).toBe("Unknown error");
  });
});

describe("resource names", () => {
  it("reads ids and builds setting names", () => {
    expect(extractMemoIdFromName("memos/abc")).toBe("abc");
    expect(extractMemoIdFromName("abc")).toBe("abc");
    expect(extractIdentityProviderIdFromName("identity-providers/12")).toBe(12);
    expect(extractIdentityProviderIdFromName("identity-providers/x")).toBeNaN();
    expect(buildUserSettingName("users/1", "GENERAL")).toBe("users/1/settings/GENERAL");
  });
});

describe("general setting merge", () => {
  it("takes the update's fields, an empty text included, else the previous, else the defaults", () => {
    const merged = mergeGeneralSetting({ locale: "en", theme: "forest", fontSize: "18" }, { theme: "", reviewDailyGoal: 9 });
    expect(merged).toMatchObject({ locale: "en", theme: "", fontSize: "18", reviewDailyGoal: 9, memoFold: "auto", reviewReminderTime: "09:00", navigationOrder: [] });
    expect(merged).not.toHaveProperty("typographyPreset");
    expect(mergeGeneralSetting(undefined, { typographyPreset: "x" } as never)).not.toHaveProperty("typographyPreset");
  });
});
