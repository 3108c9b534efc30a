import { describe, expect, it, vi } from "vitest";
import { readFileSync } from "node:fs";
import { CATALOG_FONTS, THEME_SANS, catalogFont, fontUrl } from "./catalog";
import { computeTypography, fontStackFor, memoFontSize, resolveLineHeight, stepFontScale, type TypographySetting } from "./compute";
import { downloadCatalogFont, embeddedFontFaceRule, importKeyFor, sniffFontFormat } from "./fontStore";
import { fnv1a } from "./probe";

const noFonts = { loaded: new Set<string>(), isInstalled: () => false };
const stored = { lineHeight: null, paragraphSpacing: null };
const compute = (s: TypographySetting, offset = 0, env = noFonts, st: { lineHeight: string | null; paragraphSpacing: string | null } = stored) =>
  computeTypography(s, offset, env, st, { "--font-sans": "system-ui, sans-serif" });

describe("memo font size and the window's offset", () => {
  it.each([
    [undefined, 0, 16],
    ["15", 0, 16],
    ["15", -40, 10],
    ["18", 4, 22],
    ["abc", 0, 16],
    ["12", -10, 10],
  ])("fontSize %j with offset %d -> %d px", (size, offset, px) => {
    expect(memoFontSize(size, offset)).toBe(px);
    expect(compute({ fontSize: size }, offset).vars["--memo-font-size"]).toBe(`${px}px`);
  });

  it("steps by 2 within -40..40", () => {
    let o = 0;
    for (let i = 0; i < 5; i++) o = stepFontScale(o, "increase");
    expect(o).toBe(10);
    expect(stepFontScale(40, "increase")).toBe(40);
    expect(stepFontScale(-40, "decrease")).toBe(-40);
    expect(stepFontScale(17, "reset")).toBe(0);
  });
});

describe("line height and paragraph spacing", () => {
  it.each([
    ["relaxed", null, "relaxed"],
    [undefined, "1.35", "compact"],
    [undefined, "1.8", "relaxed"],
    [undefined, "compact", "compact"],
    [undefined, "weird", "normal"],
    ["bogus", "relaxed", "normal"],
  ])("setting %j, stored %j -> %s", (setting, storedValue, expected) => {
    expect(resolveLineHeight(setting, storedValue)).toBe(expected);
  });

  it("writes the gaps; follow sets soft-break gaps to 0", () => {
    const follow = compute({ paragraphSpacing: "follow", lineHeight: "compact", lineWidth: "880", firstLineIndent: true }).vars;
    expect(follow["--memo-paragraph-gap-desktop"]).toBe("12px");
    expect(follow["--memo-soft-break-gap-mobile"]).toBe("0px");
    expect(follow["--memo-soft-break-gap-desktop"]).toBe("0px");
    expect(follow["--memo-line-height"]).toBe("1.5");
    expect(follow["--memo-measure"]).toBe("880px");
    expect(follow["--memo-first-line-indent"]).toBe("2em");
    const relaxed = compute({}, 0, noFonts, { lineHeight: null, paragraphSpacing: "relaxed" });
    expect(relaxed.vars["--memo-soft-break-gap-desktop"]).toBe("20px");
    expect(relaxed.mirrors).toEqual({ fontSize: "16", lineHeight: "normal", paragraphSpacing: "relaxed" });
  });
});

describe("font stacks", () => {
  it("uses the fallback before a catalog font is loaded and the font once it is", () => {
    const kaiti = { loaded: new Set<string>(), isInstalled: (f: string) => f === "Kaiti SC" };
    expect(fontStackFor("lxgw", kaiti)).toBe('"Kaiti SC", serif');
    expect(fontStackFor("lxgw", noFonts)).toBe(THEME_SANS);
    expect(fontStackFor("lxgw", { ...kaiti, loaded: new Set(["lxgw"]) })).toBe('"Quorvale Kai", "Kaiti SC", serif');
  });

  it("reads legacy family values and falls back for unknown or unloaded imports", () => {
    expect(compute({ fontFamily: "georgia" }).familyKey).toBe("songti");
    expect(compute({ fontFamily: "inter" }).familyKey).toBe("system");
    expect(fontStackFor("imp_abc", noFonts)).toBe(THEME_SANS);
    expect(fontStackFor("imp_abc", { ...noFonts, loaded: new Set(["imp_abc"]) })).toBe(`"imp_abc", ${THEME_SANS}`);
    expect(fontStackFor("nope", noFonts)).toBe(THEME_SANS);
  });

  it("overrides the theme fonts with the resolved stack, inlining theme variables", () => {
    const out = compute({ fontFamily: "imp_abc" }, 0, { ...noFonts, loaded: new Set(["imp_abc"]) });
    expect(out.vars["--font-sans"]).toBe('"imp_abc", system-ui, sans-serif');
    expect(out.vars["--font-mono"]).toBe(out.vars["--font-sans"]);
    expect(out.removed).toEqual([]);
    const system = compute({});
    expect(system.vars["--memo-font-family"]).toBe(THEME_SANS);
    expect(system.removed).toEqual(["--font-sans", "--font-display", "--font-mono"]);
  });
});

describe("font files", () => {
  it("gives the same import key to the same file and a different one to another", () => {
    const a = importKeyFor("霞鹜文楷.ttf", 1234);
    expect(a).toMatch(/^imp_[0-9a-z]+$/);
    expect(importKeyFor("霞鹜文楷.ttf", 1234)).toBe(a);
    expect(importKeyFor("霞鹜文楷.ttf", 1235)).not.toBe(a);
  });

  it.each([
    [[0x77, 0x4f, 0x46, 0x32], "font/woff2"],
    [[0x77, 0x4f, 0x46, 0x46], "font/woff"],
    [[0x4f, 0x54, 0x54, 0x4f], "font/otf"],
    [[0x74, 0x72, 0x75, 0x65], "font/ttf"],
    [[0, 1, 0, 0], "font/ttf"],
    [[0x50, 0x4b, 3, 4], null],
  ])("sniffs %j as %s", (bytes, mime) => {
    expect(sniffFontFormat(new Uint8Array([...bytes, 0, 0]))?.mime ?? null).toBe(mime);
  });

  it("embeds a known font as a data URL and refuses an unknown file", () => {
    const rule = embeddedFontFaceRule("Quorvale Kai", new Uint8Array([0x77, 0x4f, 0x46, 0x32, 1, 2]));
    expect(rule).toBe('@font-face { font-family: "Quorvale Kai"; src: url("data:font/woff2;base64,d09GMgEC") format("woff2"); }');
    expect(embeddedFontFaceRule("x", new Uint8Array([1, 2, 3, 4]))).toBeNull();
  });

  it("joins a second download of the same font and reports failures by status or message", async () => {
    let release!: (r: Response) => void;
    const fetcher = vi.fn(() => new Promise<Response>((r) => (release = r)));
    const a = downloadCatalogFont("scp", undefined, fetcher);
    const b = downloadCatalogFont("scp", undefined, fetcher);
    expect(fetcher).toHaveBeenCalledTimes(1);
    release(new Response("nope", { status: 404 }));
    await expect(a).rejects.toThrow("404");
    await expect(b).rejects.toThrow("404");
    await expect(downloadCatalogFont("scp", undefined, () => Promise.reject(new TypeError("")))).rejects.toThrow("network");
    await expect(downloadCatalogFont("no-such-font")).rejects.toThrow("unknown font");
  });

  it("asks the font host of the build, or a test shell's loopback host, for /fonts/ and the file", () => {
    const scp = catalogFont("scp")!;
    expect(fontUrl(scp)).toBe("http://127.0.0.1:8081/fonts/scp-6467dc665cf8.woff2");
    vi.stubGlobal("window", { __QV_BRIDGE__: {}, __QV_TEST_FONT_HOST__: "http://127.0.0.1:4321" });
    expect(fontUrl(scp)).toBe("http://127.0.0.1:4321/fonts/scp-6467dc665cf8.woff2");
    // only loopback addresses may stand in for the build's host
    vi.stubGlobal("window", { __QV_BRIDGE__: {}, __QV_TEST_FONT_HOST__: "http://fonts.example.com:80" });
    expect(fontUrl(scp)).toBe("http://127.0.0.1:8081/fonts/scp-6467dc665cf8.woff2");
    vi.unstubAllGlobals();
  });

  it("carries a preview face of every downloadable font, holding a real font file", () => {
    const css = readFileSync(new URL("./previewFaces.css", import.meta.url), "utf8");
    const faces = new Map([...css.matchAll(/font-family: "([^"]+)"; [^}]*base64,([A-Za-z0-9+/=]+)"\)/g)].map((m) => [m[1], m[2]]));
    expect([...faces.keys()].sort()).toEqual(CATALOG_FONTS.map((f) => `${f.family} Spec`).sort());
    for (const data of faces.values()) {
      const bytes = Buffer.from(data, "base64");
      expect(sniffFontFormat(bytes)?.format).toBe("woff2");
      // the woff2 header's total length is the file's
      expect(bytes.readUInt32BE(8)).toBe(bytes.length);
    }
  });

  it("hashes with 32-bit FNV-1a", () => {
    expect(fnv1a([])).toBe(2166136261);
    expect(fnv1a([0x61])).toBe(0xe40c292c);
  });
});
