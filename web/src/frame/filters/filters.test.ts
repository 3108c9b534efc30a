import { afterEach, describe, expect, it, vi } from "vitest";
import { formatFilterParam, parseFilterParam } from "./MemoFilterProvider";
import { cleanupOAuthState, localeForUser } from "../AppRoot";
import { MemoryStorage } from "../../../tests/fakes/browser";

describe("filters in the address", () => {
  it("round-trips values with commas, colons and non-ASCII text", () => {
    const filters = [
      { factor: "tagSearch", value: "读书/笔记" },
      { factor: "contentSearch", value: "a,b:c" },
      { factor: "displayTime", value: "2024-05-01" },
    ];
    const param = formatFilterParam(filters);
    expect(param.split(",")).toHaveLength(3);
    expect(parseFilterParam(param)).toEqual(filters);
  });

  it("drops malformed pairs", () => {
    expect(parseFilterParam("pinned:true,:x,novalue,tagSearch:%E0%A4%A")).toEqual([{ factor: "pinned", value: "true" }]);
    expect(parseFilterParam(null)).toEqual([]);
  });
});

describe("application root helpers", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [JSON.stringify({ state: "s", timestamp: 1_000_000 }), 1_000_000 + 600_000, true],
    [JSON.stringify({ state: "s", timestamp: 1_000_000 }), 1_000_000 + 600_001, false],
    ["{broken", 0, false],
    [JSON.stringify({ state: "s" }), 0, false],
  ])("OAuth state %s at %d is kept: %s", (raw, now, kept) => {
    const s = new MemoryStorage();
    s.setItem("oauth_state", raw);
    vi.stubGlobal("sessionStorage", s);
    cleanupOAuthState(now);
    expect(s.getItem("oauth_state") !== null).toBe(kept);
  });

  it("follows the user's language, else the stored one, else simplified Chinese", () => {
    const s = new MemoryStorage();
    vi.stubGlobal("localStorage", s);
    s.setItem("memos-locale", "zh-Hant");
    expect(localeForUser("en")).toBe("en");
    expect(localeForUser("")).toBe("zh-Hant");
    expect(localeForUser("fr")).toBe("zh-Hant");
    s.clear();
    expect(localeForUser(undefined)).toBe("zh-Hans");
  });
});
