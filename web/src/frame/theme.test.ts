import { readFileSync } from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage, fakeDocumentElement } from "../../tests/fakes/browser";
import {
  THEME_CATALOG,
  applyCssKey,
  applySystemDark,
  cssKeyFor,
  preferenceForUser,
  resolveLegacyPreference,
  saveAndApply,
} from "./theme";

describe("resolveLegacyPreference and cssKeyFor", () => {
  it.each([
    // stored theme, stored appearance, system dark -> theme, appearance, key
    ["paper", null, false, "warm-paper", "light", "paper"],
    ["paper", "system", true, "warm-paper", "system", "paper-dark"],
    ["ink-paper", null, false, "ink-paper", "light", "ink-paper"],
    ["ink-paper-dark", null, false, "ink-paper", "dark", "ink-paper-dark"],
    ["midnight", "light", true, "minimal-white", "light", "default"],
    ["forest-moss-dark", null, false, "forest", "dark", "forest-moss-dark"],
    ["warm-paper", null, true, "warm-paper", "light", "paper"],
    ["constructor", null, false, "minimal-white", "system", "default"],
    ["toString", "dark", false, "minimal-white", "dark", "default-dark"],
    [null, null, true, "minimal-white", "system", "default-dark"],
    ["nonsense", "bogus", false, "minimal-white", "system", "default"],
    ["system", null, true, "minimal-white", "system", "default-dark"],
    ["twilight-lavender", "dark", false, "twilight-lavender", "dark", "twilight-lavender-dark"],
  ])("%s / %s (system dark %s) -> %s %s %s", (theme, appearance, sysDark, id, app, key) => {
    const pref = resolveLegacyPreference(theme, appearance);
    expect(pref).toEqual({ theme: id, appearance: app });
    expect(cssKeyFor(pref.theme, pref.appearance, sysDark)).toBe(key);
  });

  it("uses the first catalog entry for an unknown id", () => {
    expect(cssKeyFor("no-such-theme", "dark", false)).toBe("default-dark");
  });
});

describe("applying and storing", () => {
  let root: ReturnType<typeof fakeDocumentElement>;
  let storage: MemoryStorage;
  beforeEach(() => {
    root = fakeDocumentElement();
    storage = new MemoryStorage();
    vi.stubGlobal("document", { documentElement: root });
    vi.stubGlobal("window", {
      localStorage: storage,
      dispatchEvent: () => true,
      matchMedia: () => ({ matches: false, addEventListener() {}, removeEventListener() {} }),
    });
    vi.stubGlobal("CustomEvent", class {
      constructor(public type: string) {}
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("writes data-theme, color-scheme and the resolved-dark cache", () => {
    applyCssKey("forest-moss-dark");
    expect(root.getAttribute("data-theme")).toBe("forest-moss-dark");
    expect(root.style.colorScheme).toBe("dark");
    expect(storage.getItem("memos-resolved-dark")).toBe("1");
    applyCssKey("paper");
    expect(root.style.colorScheme).toBe("light");
    expect(storage.getItem("memos-resolved-dark")).toBe("0");
  });

  it("re-applies on a system change only while the stored appearance follows the system", () => {
    saveAndApply("forest", "system", false);
    applySystemDark(true);
    expect(root.getAttribute("data-theme")).toBe("forest-moss-dark");
    saveAndApply("forest", "light", false);
    applySystemDark(true);
    expect(root.getAttribute("data-theme")).toBe("forest-moss");
  });

  it("lets the server's values win over the device's, an empty server falls back to the device", () => {
    storage.setItem("memos-theme", "forest");
    expect(preferenceForUser("", "dark")).toEqual({ theme: "minimal-white", appearance: "dark" });
    expect(preferenceForUser("", "")).toEqual({ theme: "forest", appearance: "light" });
    storage.clear();
    expect(preferenceForUser(undefined, undefined)).toEqual({ theme: "minimal-white", appearance: "system" });
  });
});

// The first-paint script in index.html runs before any bundle; it must resolve exactly as theme.ts does.
const html = readFileSync(path.resolve(__dirname, "../../index.html"), "utf8");
const firstPaint = /<script>([\s\S]*?)<\/script>/.exec(html)![1];

function runFirstPaint(opts: {
  storage: Record<string, string>;
  systemDark: boolean;
  bridge?: boolean;
  hash?: string;
  userAgent?: string;
  throwingStorage?: boolean;
}) {
  const root = fakeDocumentElement();
  const store = new MemoryStorage();
  for (const [k, v] of Object.entries(opts.storage)) store.setItem(k, v);
  const win: Record<string, unknown> = {
    matchMedia: () => ({ matches: opts.systemDark }),
    location: { hash: opts.hash ?? "" },
    navigator: { userAgent: opts.userAgent ?? "Mozilla/5.0 (X11; Linux x86_64)", maxTouchPoints: 0 },
  };
  if (opts.throwingStorage) {
    Object.defineProperty(win, "localStorage", {
      get() {
        throw new Error("denied");
      },
    });
  } else win.localStorage = store;
  if (opts.bridge) win.__QV_BRIDGE__ = { invoke: () => Promise.resolve(null) };
  win.window = win;
  win.document = { documentElement: root };
  vm.runInNewContext(firstPaint, win);
  return root;
}

describe("first-paint script", () => {
  const stored = [null, "paper", "forest-moss-dark", "ink-paper", "midnight", "constructor", "system", "garbage", ...THEME_CATALOG.map((e) => e.id)];
  const appearances = [null, "light", "dark", "system", "bogus"];

  it("resolves every stored pair like the bundle does", () => {
    for (const theme of stored)
      for (const appearance of appearances)
        for (const systemDark of [false, true]) {
          const storage: Record<string, string> = {};
          if (theme !== null) storage["memos-theme"] = theme;
          if (appearance !== null) storage["memos-appearance"] = appearance;
          const root = runFirstPaint({ storage, systemDark });
          const pref = resolveLegacyPreference(theme, appearance);
          const key = cssKeyFor(pref.theme, pref.appearance, systemDark);
          expect(root.getAttribute("data-theme"), `${theme}/${appearance}/${systemDark}`).toBe(key);
          expect(root.style.background).toBe(key.endsWith("-dark") ? "rgb(6 7 10)" : "rgb(245 247 250)");
        }
  });

  it("trusts the resolved-dark cache only inside the shell", () => {
    const storage = { "memos-appearance": "system", "memos-resolved-dark": "1" };
    expect(runFirstPaint({ storage, systemDark: false, bridge: true }).getAttribute("data-theme")).toBe("default-dark");
    expect(runFirstPaint({ storage, systemDark: false }).getAttribute("data-theme")).toBe("default");
    const light = { "memos-appearance": "system", "memos-resolved-dark": "0" };
    expect(runFirstPaint({ storage: light, systemDark: true, bridge: true }).getAttribute("data-theme")).toBe("default");
  });

  it("marks note windows and never turns on glass without a Mac user agent", () => {
    const note = runFirstPaint({ storage: {}, systemDark: false, bridge: true, hash: "#/note-window/abc" });
    expect(note.hasAttribute("data-note-window")).toBe(true);
    const linux = runFirstPaint({ storage: {}, systemDark: false, bridge: true, hash: "#/quick-memo" });
    expect(linux.hasAttribute("data-window-glass")).toBe(false);
    expect(linux.hasAttribute("data-quick-memo")).toBe(false);
    const mac = runFirstPaint({
      storage: {},
      systemDark: false,
      bridge: true,
      hash: "#/quick-memo",
      userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)",
    });
    expect(mac.hasAttribute("data-window-glass")).toBe(true);
    expect(mac.hasAttribute("data-quick-memo")).toBe(true);
    expect(mac.style.background).toBe("transparent");
  });

  it("paints the default when storage cannot be read", () => {
    const root = runFirstPaint({ storage: {}, systemDark: true, throwingStorage: true });
    expect(root.getAttribute("data-theme")).toBe("default-dark");
  });
});
