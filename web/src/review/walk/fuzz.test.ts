// Hostile and random text through the index's patterns: cleaning, hashtags, sentences and snippet windows
// keep their shapes (no cut surrogate pair, no position past the body) and finish on long hostile runs.
import { createRequire } from "node:module";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { segmentContent } from "./build";
import { segmenterFrom, type JiebaApi } from "./segmenter";
import { cleanText, hashtagMatches, isTerm, previewOf, sentenceRanges, snippetWindow, tooShortForTerm, urlRanges } from "./text";

// The patterns as written, which the linear scans must agree with.
const byPatterns = (content: string) =>
  content
    .replace(/!\[([^\]]*)\]\(([^)]+)\)/g, " ")
    .replace(/\[([^\]]+)\]\([^)]+\)/g, (_, label: string) => label)
    .replace(/\[\[[^\]]+\]\]/g, " ")
    .replace(/https?:\/\/\S+/g, " ")
    .replace(/<[^>]+>/g, " ")
    .trim();
const urlsByPattern = (t: string) => [...t.matchAll(/[a-zA-Z]+:\/\/[^\s)]+/g)].map((m) => [m.index, m.index + m[0].length]);

const segmenter = segmenterFrom(createRequire(import.meta.url)("jieba-wasm") as JiebaApi);
const pieces = fc.constantFrom("#", "##", "[", "]", "(", ")", "[[", "]]", "![", "](", "http://", "a://", "<", ">", "。", "，", ".", ", ", "\n", " ", "😀", "量子", "abc", "#标签", "、", "\u0301");
const text = fc.array(pieces, { maxLength: 60 }).map((a) => a.join(""));
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

describe("walk text patterns under fuzzing", () => {
  it("cleans and finds addresses exactly as the patterns do", () => {
    const linkish = fc.array(fc.constantFrom("!", "[", "]", "(", ")", "[[", "]]", "<", ">", "a", "b", "://", "http://", "https://", " ", "\n", "x.y"), { maxLength: 40 }).map((a) => a.join(""));
    fc.assert(
      fc.property(linkish, (content) => {
        expect(cleanText(content)).toBe(byPatterns(content));
        expect(urlRanges(content)).toEqual(urlsByPattern(content));
      }),
      { numRuns: 3000, seed: 7 },
    );
  });

  it("segmentation marks whole characters inside the body, and snippets of any sentence stay whole", () => {
    fc.assert(
      fc.property(text, (content) => {
        const seg = segmentContent(content, segmenter);
        expect(seg.boundaries.length).toBe(seg.body.length + 1);
        seg.boundaries.forEach((bits, pos) => {
          if (bits !== 0 && pos > 0 && pos < seg.body.length) {
            const c = seg.body.charCodeAt(pos);
            expect(c >= 0xdc00 && c <= 0xdfff).toBe(false);
          }
        });
        for (const m of hashtagMatches(content)) expect(content.slice(m.start, m.end)).toContain(m.tag);
        for (const [s, e] of sentenceRanges(seg.body)) {
          expect(0 <= s && s <= e && e <= seg.body.length).toBe(true);
          if (e - s < 1) continue;
          const snippet = snippetWindow(seg.body, seg.boundaries, [s, e], [s, Math.min(e, s + 1)]);
          expect(loneSurrogate.test(snippet.replace(/…/g, ""))).toBe(false);
        }
      }),
      { numRuns: 300, seed: 4242 },
    );
  });

  it("reads the preview and skips short spans exactly as the plain forms do", () => {
    const spaced = fc
      .array(fc.constantFrom(" ", "\t", "\n", "\r", "\v", "\f", "\u3000", "\u00a0", "\u1680", "\u2000", "\u200a", "\u200b", "\u2028", "\u2029", "\u202f", "\u205f", "\ufeff", "\u0085", "\u001f", "😀", "\ud83d", "\ude00", "量", "a", "İ", "\u0301"), { maxLength: 400 })
      .map((a) => a.join(""));
    fc.assert(
      fc.property(spaced, (t) => {
        expect(previewOf(t)).toBe(Array.from(t.replace(/\s+/g, " ")).slice(0, 180).join(""));
        for (let s = 0; s < t.length; s++) {
          for (const e of [s + 1, s + 2, s + 3]) {
            if (e > t.length) continue;
            // A span skipped without being cut out is never a term (İ lower-cased is two code points).
            if (tooShortForTerm(t, s, e)) expect(isTerm(t.slice(s, e).toLowerCase())).toBe(false);
          }
        }
      }),
      { numRuns: 500, seed: 99 },
    );
  });

  it("finishes on long hostile runs", () => {
    for (const unit of ["[", "![", "[a](", "![a](", "[[", "<", "#", "a://", "a", "http://x", "。", ". "]) {
      const content = unit.repeat(250_000) + "#";
      expect(typeof cleanText(content)).toBe("string");
      expect(Array.isArray(hashtagMatches(content))).toBe(true);
      expect(sentenceRanges(content).length).toBeGreaterThan(0);
    }
  });
});
