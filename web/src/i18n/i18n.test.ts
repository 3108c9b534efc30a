import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../tests/fakes/browser";

vi.stubGlobal("localStorage", new MemoryStorage());
vi.stubGlobal("navigator", { language: "fr-FR" });

const { buildEditorUiLabels } = await import("../editor/labels");
const { i18n, initI18n, mapToSupported, setLocale, storedLocale, localeDisplayName, SUPPORTED_LOCALES } = await import(".");

describe("mapToSupported", () => {
  it.each([
    ["zh-Hans", "zh-Hans"],
    ["zh-Hant", "zh-Hant"],
    ["en", "en"],
    ["zh-TW", "zh-Hant"],
    ["zh-HK", "zh-Hant"],
    ["zh", "zh-Hans"],
    ["zh-CN", "zh-Hans"],
    ["zh-SG", "zh-Hans"],
    ["zh-MO", "zh-Hans"],
    ["zh-Hant-TW", "zh-Hans"],
    ["en-GB", "en"],
    ["ja", "zh-Hans"],
    ["default", "zh-Hans"],
    ["", "zh-Hans"],
  ])("%s -> %s", (code, expected) => {
    expect(mapToSupported(code)).toBe(expected);
  });
});

describe("translation instance", { timeout: 30_000 }, () => {
  beforeAll(async () => {
    await initI18n();
  }, 30_000);
  beforeEach(() => localStorage.clear());

  it("switches language without reloading and remembers it", async () => {
    await setLocale("zh-Hans");
    expect(i18n.t("common.memos")).toBe("笔记");
    await setLocale("en");
    expect(i18n.t("common.memos")).toBe("Notes");
    expect(localStorage.getItem("memos-locale")).toBe("en");
    await setLocale("zh-Hant");
    expect(i18n.t("common.settings")).toBe("設定");
  });

  it("maps an unsupported choice through the system language and ignores unsupported stored values", async () => {
    expect(await setLocale("fr")).toBe("zh-Hans");
    localStorage.setItem("memos-locale", "fr");
    expect(storedLocale()).toBeNull();
  });

  it("falls back to simplified Chinese, then to the key itself", async () => {
    await setLocale("en");
    i18n.addResource("zh-Hans", "translation", "frametest.only-hans", "仅简体");
    i18n.addResource("zh-Hant", "translation", "frametest.only-hant", "僅繁體");
    expect(i18n.t("frametest.only-hans")).toBe("仅简体");
    expect(i18n.t("frametest.only-hant")).toBe("frametest.only-hant");
    await setLocale("zh-Hant");
    expect(i18n.t("frametest.only-hant")).toBe("僅繁體");
    i18n.addResource("en", "translation", "frametest.only-en", "English only");
    expect(i18n.t("frametest.only-en")).toBe("frametest.only-en");
    expect(i18n.t("frametest.missing-everywhere")).toBe("frametest.missing-everywhere");
  });

  it("picks the plural form by count", async () => {
    await setLocale("en");
    expect(i18n.t("memo.list-total", { count: 1 })).toBe("1 note in total");
    expect(i18n.t("memo.list-total", { count: 46 })).toBe("46 notes in total");
    await setLocale("zh-Hans");
    expect(i18n.t("memo.list-total", { count: 1 })).toBe("共 1 条笔记");
  });

  it.each<[string, Record<string, unknown>, string, string]>([
    ["collection.count", {}, "1 card", "2 cards"],
    ["collection.count-sets", {}, "1 collection", "2 collections"],
    ["collection.chat-reading", {}, "Reading 1 card…", "Reading 2 cards…"],
    ["collection.graph-degree", {}, "1 link", "2 links"],
    ["weread-insights.src-cards", {}, "From 1 card", "From 2 cards"],
    ["weread-book.last-read", { days: "$count" }, "Last read 1 day ago", "Last read 2 days ago"],
    ["review.daily-goal-unit", {}, "card", "cards"],
    ["weekly-insight.said-vs-done.tally", { completed: 0, total: "$count" }, "0 of 1 task done", "0 of 2 tasks done"],
    ["weekly-insight.picker.week-sub", { range: "r" }, "r · 1 note", "r · 2 notes"],
    ["editor.limit-near", { amount: "$count" }, "1 character left", "2 characters left"],
    ["me.stats.pulse.gap", { days: 4, streak: "$count" }, "4 days since the last memo; your last run was 1 day", "4 days since the last memo; your last run was 2 days"],
  ])("says %s in English with one and with more", async (key, values, one, two) => {
    await setLocale("en");
    const at = (count: number) => Object.fromEntries([...Object.entries(values).map(([k, v]) => [k, v === "$count" ? count : v]), ["count", count]]);
    expect(i18n.t(key, at(1))).toBe(one);
    expect(i18n.t(key, at(2))).toBe(two);
  });

  it("pluralises each count of a text with several", async () => {
    await setLocale("en");
    expect(i18n.t("weekly-insight.archive.summary-rich", { weeks: 1, memos: 1, themes: 2 })).toBe("1 week, 1 note, 2 themes");
    expect(i18n.t("weekly-insight.saved-dialog.meta", { memos: 3, themes: 1, highlights: 0 })).toBe("3 notes · 1 theme · 0 highlights");
    expect(i18n.t("setting.reading-sync-section.picker-counts", { notes: 1, thoughts: 5 })).toBe("1 note · 5 thoughts");
    expect(i18n.t("tag.merge-confirm-summary-with-children", { count: 1, children: 1, dest: "d", total: 4 })).toBe("1 note and 1 subtag move to #d, which then holds 4");
    await setLocale("zh-Hans");
    expect(i18n.t("weekly-insight.archive.summary-rich", { weeks: 1, memos: 1, themes: 2 })).toBe("1 周，1 条笔记，2 个主题");
    expect(i18n.t("collection.count", { count: 1 })).toBe(i18n.t("collection.count", { count: 2 }).replace("2", "1"));
  });

  it("reads the fixed English texts of errors and account deletion as the product words them", async () => {
    await setLocale("en");
    expect(i18n.t("message.error")).toBe("Something went wrong.");
    expect(i18n.t("account-deletion-pending.cancel-failed")).toBe("Failed to cancel, please try again");
    expect(i18n.t("account-deletion-pending.cancel-success")).toBe("Deletion cancelled, your account has been restored");
    expect(i18n.t("account-deletion-pending.days-left", { days: 3, count: 3 })).toBe("3 days left until permanent deletion");
  });

  it("substitutes placeholders without escaping them", async () => {
    await setLocale("en");
    expect(i18n.t("about.whats-new", { version: "<b>1.8</b>" })).toContain("<b>1.8</b>");
  });

  it.each([
    ["en", "Line 2: unrecognized line", "Line 3: unclosed array bracket"],
    ["zh-Hans", "第 2 行：无法识别的行", "第 3 行：数组括号未闭合"],
  ])("gives the properties panel's error lines in %s", async (lang, badLine, bracket) => {
    await setLocale(lang);
    const { docSections: L } = buildEditorUiLabels((key, values) => i18n.t(key, values));
    const line = (n: number, reason: string) => L.brokenLine.replace("{line}", String(n)).replace("{reason}", reason);
    expect(line(2, L.brokenBadLine)).toBe(badLine);
    expect(line(3, L.brokenUnclosedBracket)).toBe(bracket);
  });

  it("names each language in its own language", () => {
    expect(localeDisplayName("en")).toBe("English");
    expect(localeDisplayName("zh-Hans")).toMatch(/中文/);
    expect(SUPPORTED_LOCALES).toEqual(["zh-Hans", "zh-Hant", "en"]);
  });
});

describe("language files", () => {
  const root = path.resolve(__dirname, "locales");
  const keysOf = (o: unknown, prefix = ""): string[] =>
    typeof o === "object" && o !== null
      ? Object.entries(o).flatMap(([k, v]) => keysOf(v, prefix ? `${prefix}.${k}` : k))
      : [prefix];
  const load = (lang: string) =>
    Object.fromEntries(
      readdirSync(path.join(root, lang))
        .filter((f) => f.endsWith(".json"))
        .map((f) => [f.replace(/\.json$/, ""), JSON.parse(readFileSync(path.join(root, lang, f), "utf8"))]),
    );

  it("give every language the same namespaces and message keys", () => {
    const hans = load("zh-Hans");
    // "ns+part.json" files add keys to an existing namespace
    expect(Object.keys(hans).filter((k) => !k.includes("+"))).toHaveLength(80);
    const hansKeys = keysOf(hans).sort();
    for (const lang of ["zh-Hant", "en"]) {
      const other = load(lang);
      expect(Object.keys(other).sort(), lang).toEqual(Object.keys(hans).sort());
      expect(keysOf(other).sort(), lang).toEqual(hansKeys);
    }
  });

  it("use the same placeholders in every language", () => {
    const hans = load("zh-Hans");
    const flat = (o: Record<string, unknown>) => {
      const out: Record<string, string> = {};
      for (const k of keysOf(o)) out[k] = k.split(".").reduce<unknown>((a, p) => (a as Record<string, unknown>)[p], o) as string;
      return out;
    };
    const names = (s: string) => [...s.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();
    const base = flat(hans);
    for (const lang of ["zh-Hant", "en"]) {
      const other = flat(load(lang));
      for (const [k, v] of Object.entries(base)) {
        const key = k.replace(/_(one|other)$/, "");
        if (other[k] === undefined) continue;
        expect(names(other[k]), `${lang} ${key}`).toEqual(names(v));
      }
    }
  });
});
