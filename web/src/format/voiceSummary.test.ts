import { describe, expect, it } from "vitest";
import {
  locateVoiceSummary,
  normalizeVoiceSummary,
  parseVoiceSummary,
  stripVoiceSummaryBlock,
  voiceSummaryLines,
  voiceSummaryPlainText,
} from "./voiceSummary";
import { aiCacheFingerprint, aiCacheLineOf, isAiCacheLine, readAiCache, removeAiCacheLines, writeAiCache } from "./aiCache";

const q = (...lines: string[]) => lines.map((l) => (l === "" ? ">" : "> " + l)).join("\n");

const V1 = q(
  "**Summary · AI**",
  "<!--voice-summary:v1-->",
  "<!--voice-summary:gist-->",
  "**One-line summary**",
  "The gist",
  "<!--voice-summary:points-->",
  "**Key points**",
  "- first",
  "- second",
  "- first",
);

describe("voice summary block", () => {
  it("reads a version-1 block with gist and two points and reports its position", () => {
    const text = "---\ntitle: T\n---\n\n" + V1 + "\n\n\nBody";
    const block = locateVoiceSummary(text)!;
    expect(block.summary).toEqual({ gist: "The gist", points: ["first", "second"] });
    expect(text.slice(block.start, block.end)).toBe(V1 + "\n");
    expect(block.startLine).toBe(5);
    expect(block.lineCount).toBe(10);
    expect(block.endLine).toBe(14);
    expect(stripVoiceSummaryBlock(text)).toBe("---\ntitle: T\n---\n\nBody");
    expect(voiceSummaryLines(text)).toEqual({ summary: block.summary, startLine: 5, endLine: 14, lineCount: 10 });
  });

  it("reads every version-1 section", () => {
    const text = q(
      "**摘要 · AI**",
      "<!--voice-summary:v1-->",
      "<!--voice-summary:gist-->",
      "**G**",
      "Line one",
      "Line two",
      "<!--voice-summary:overview-->",
      "**O**",
      "Over",
      "<!--voice-summary:points-->",
      "**P**",
      "* a",
      "+ b",
      "<!--voice-summary:key-facts-->",
      "**K**",
      "- fact",
      "<!--voice-summary:note-->",
      "**N**",
      "careful",
    );
    expect(parseVoiceSummary(text)).toEqual({
      gist: "Line one\nLine two",
      overview: "Over",
      points: ["a", "b"],
      keyFacts: ["fact"],
      note: "careful",
    });
  });

  it.each([
    ["heading without '· AI'", q("**Summary**", "gist", "- a")],
    ["points before gist", V1.replace("gist-->", "TMP").replace("points-->", "gist-->").replace("TMP", "points-->")],
    ["gist twice", V1.replace("<!--voice-summary:points-->", "<!--voice-summary:gist-->")],
    ["empty line after a marker", V1.replace("> **One-line summary**", ">")],
    ["ends right after a marker", q("**S · AI**", "<!--voice-summary:v1-->", "<!--voice-summary:gist-->")],
    ["one point only", V1.replace("> - second\n", "").replace("> - first\n> - first", "> - first")],
    ["no marker at all", q("**S · AI**", "<!--voice-summary:v1-->", "text")],
    ["preceded by a paragraph", "Intro\n" + V1],
  ])("%s is no block", (_label, text) => {
    expect(locateVoiceSummary(text)).toBeNull();
  });

  it("legacy form needs only a gist", () => {
    expect(parseVoiceSummary("\n\n" + q("**S · AI**", "gist line", "", "- one", "ignored"))).toEqual({ gist: "gist line", points: ["one"] });
    expect(parseVoiceSummary(q("**S · AI**", "only gist"))).toEqual({ gist: "only gist", points: [] });
    expect(parseVoiceSummary(q("**S · AI**", "- point"))).toBeNull();
  });

  it("normalizeVoiceSummary cleans lists and enforces the minimum", () => {
    expect(normalizeVoiceSummary({ gist: " g ", points: [" a", "a", 3, "", "b"], keyFacts: ["x", 1], note: " " })).toEqual({
      gist: "g",
      points: ["a", "b"],
    });
    expect(normalizeVoiceSummary({ gist: "g", points: ["a"] })).toBeNull();
    expect(normalizeVoiceSummary({ gist: "g", points: ["a"] }, 1)).toEqual({ gist: "g", points: ["a"] });
    expect(normalizeVoiceSummary("g")).toBeNull();
  });

  it("plain text for copying", () => {
    const labels = { overview: "Overview", points: "Key points", keyFacts: "Key facts", note: "Note" };
    expect(voiceSummaryPlainText({ gist: "G", points: ["a", "b"] }, labels)).toBe("G\n· a\n· b");
    expect(voiceSummaryPlainText({ gist: "G", overview: "O", points: ["a", "b"], keyFacts: ["k"], note: "n" }, labels)).toBe(
      "G\n\nOverview\nO\n\nKey points\n1. a\n2. b\n\nKey facts\n- k\n\nNote: n",
    );
  });
});

describe("AI cache line", () => {
  const summary = { gist: "要点", points: ["a", "b"] };
  const mindmap = { root: "R", branches: [{ title: "T", children: ["c"] }] };

  it("round-trips summary, mind map and fingerprint through base64url UTF-8 JSON", () => {
    const text = writeAiCache("Note", { summary, mindmap, fingerprint: "0badf00d" });
    const line = aiCacheLineOf(text)!;
    expect(text).toBe("Note\n\n" + line);
    expect(line).toMatch(/^<!--voice-ai-cache:[A-Za-z0-9_-]+-->$/);
    expect(readAiCache(text)).toEqual({ summary, mindmap, fingerprint: "0badf00d" });
  });

  it.each([
    ["Note", "Note\n\n"],
    ["Note\n", "Note\n\n"],
    ["Note\n\n", "Note\n\n"],
    ["Note  \t", "Note\n\n"],
    ["", ""],
  ])("appends to %j", (text, head) => {
    const out = writeAiCache(text, { summary, mindmap: null });
    expect(out.startsWith(head)).toBe(true);
    expect(isAiCacheLine(out.slice(head.length))).toBe(true);
  });

  it("replaces an existing line in place and keeps CRLF", () => {
    const first = writeAiCache("A\r\nB", { summary, mindmap: null });
    expect(first.endsWith("-->\r")).toBe(true);
    const mid = first + "\nC";
    const next = writeAiCache(mid, { summary: null, mindmap });
    expect(next.startsWith("A\r\nB\r\n\r\n<!--voice-ai-cache:")).toBe(true);
    expect(next.endsWith("-->\r\nC")).toBe(true);
    expect(readAiCache(next)).toEqual({ summary: null, mindmap });
  });

  it("removes cache lines", () => {
    const cache = writeAiCache("x", { summary, mindmap: null }).split("\n").pop()!;
    expect(removeAiCacheLines(`Body\n\n${cache}`)).toBe("Body");
    expect(removeAiCacheLines(`Top\n${cache}\n\n\nBottom\n`)).toBe("Top\n\nBottom\n");
    expect(removeAiCacheLines(`Body\n${cache}\n`)).toBe("Body\n");
    expect(writeAiCache(`Body\n\n${cache}`, { summary: null, mindmap: null })).toBe("Body");
    const plain = "no cache";
    expect(writeAiCache(plain, {})).toBe(plain);
  });

  it.each([
    ["not base64", "<!--voice-ai-cache:@@@-->"],
    ["not JSON", "<!--voice-ai-cache:bm90IGpzb24-->"],
    ["neither summary nor mind map", `<!--voice-ai-cache:${Buffer.from('{"summary":null,"mindmap":null,"fingerprint":"x"}').toString("base64url")}-->`],
    ["summary without points list", `<!--voice-ai-cache:${Buffer.from('{"summary":{"gist":"g"}}').toString("base64url")}-->`],
    ["invalid UTF-8", `<!--voice-ai-cache:${Buffer.from([0xff, 0xfe]).toString("base64url")}-->`],
  ])("%s reads as no cache", (_l, line) => {
    expect(readAiCache("text\n" + line)).toBeNull();
  });

  it("fingerprint ignores whitespace, the cache line and the summary block", () => {
    const body = "Hello world\nsecond line";
    const fp = aiCacheFingerprint(body);
    expect(fp).toMatch(/^[0-9a-f]{8}$/);
    expect(aiCacheFingerprint("Hello  world\n\n second line ")).toBe(fp);
    expect(aiCacheFingerprint(writeAiCache(body, { summary, mindmap: null }))).toBe(fp);
    expect(aiCacheFingerprint(V1 + "\n\n" + body)).toBe(fp);
    expect(aiCacheFingerprint("Hello world\nsecond lines")).not.toBe(fp);
    // FNV-1a reference values
    expect(aiCacheFingerprint("")).toBe("811c9dc5");
    expect(aiCacheFingerprint("a")).toBe("e40c292c");
  });
});
