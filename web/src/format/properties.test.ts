// Round-trip properties of the memo text format over generated memos: what is written reads back,
// and an edit that changes nothing returns the identical text.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  appendTagsAtTail,
  blockTextForAnchor,
  buildBlockRefLink,
  buildMemoLink,
  cleanLinkAlias,
  ensureBlockAnchor,
  firstLineTags,
  formatYamlScalar,
  imageMarker,
  imageMarkerOfLine,
  insertTagsAtHead,
  normalizeTag,
  parseFootnotes,
  parseFrontmatter,
  parseMemoLinks,
  parseVoiceSummary,
  planFootnoteInsertion,
  readAiCache,
  referencedAttachmentNames,
  removeAiCacheLines,
  renameMarkers,
  setFrontmatterProperty,
  uniqueMemoLinks,
  writeAiCache,
} from "./index";

const RUNS = { seed: 424242, numRuns: 200 };

const uid = fc.stringMatching(/^[A-Za-z0-9](?:[A-Za-z0-9-]{0,10}[A-Za-z0-9])?$/);
const word = fc.stringMatching(/^[A-Za-z0-9\u4e00-\u4e10😀]{1,8}$/);
const words = fc.array(word, { minLength: 1, maxLength: 6 }).map((w) => w.join(" "));
const anyText = fc.string({ unit: "grapheme", maxLength: 30 });
const attachmentName = fc.stringMatching(/^attachments\/[A-Za-z0-9_-]{1,22}$/);

describe("links", { timeout: 120_000 }, () => {
  it("a built link reads back with its uid and cleaned alias, also inside prose", () => {
    fc.assert(
      fc.property(uid, anyText, fc.array(words, { minLength: 1, maxLength: 4 }), (id, alias, prose) => {
        const link = buildMemoLink(id, alias);
        const text = prose.join(` ${link} `);
        const links = parseMemoLinks(text);
        expect(links).toHaveLength(prose.length - 1);
        for (const l of links) {
          expect(l).toMatchObject({ uid: id, anchor: "", alias: cleanLinkAlias(alias), raw: link });
          expect(text.slice(l.index, l.index + l.raw.length)).toBe(link);
        }
        expect(uniqueMemoLinks(text).length).toBe(prose.length > 1 ? 1 : 0);
      }),
      RUNS,
    );
  });

  it("a block reference keeps its anchor", () => {
    fc.assert(
      fc.property(uid, fc.stringMatching(/^\^[bh][0-9]{1,3}(?:-[2-9])?$/), anyText, (id, anchor, alias) => {
        const [link] = parseMemoLinks(buildBlockRefLink(id, anchor, alias));
        expect(link.uid).toBe(id);
        expect(link.anchor).toBe(anchor);
      }),
      RUNS,
    );
  });
});

describe("block anchors", { timeout: 120_000 }, () => {
  it("an ensured anchor, once written, is found again unchanged and resolves to its block", () => {
    const block = fc.oneof(
      words.map((w) => `# ${w}`),
      fc.array(words, { minLength: 1, maxLength: 3 }).map((ls) => ls.join("\n")),
      words.map((w) => `- ${w}`),
      words.map((w) => `> ${w}`),
    );
    fc.assert(
      fc.property(fc.array(block, { minLength: 1, maxLength: 6 }), fc.nat(), (blocks, pick) => {
        const text = blocks.join("\n\n");
        const lines = text.split("\n");
        const line = lines.findIndex((l, i) => l.trim() !== "" && i >= pick % lines.length);
        const target = line === -1 ? 0 : line;
        const first = ensureBlockAnchor(text, target)!;
        const next = [...lines];
        next[first.line] = first.lineText;
        const written = next.join("\n");
        const again = ensureBlockAnchor(written, target)!;
        expect(again).toMatchObject({ anchor: first.anchor, changed: false });
        expect(blockTextForAnchor(written, first.anchor)).not.toBeNull();
      }),
      RUNS,
    );
  });
});

describe("frontmatter", { timeout: 120_000 }, () => {
  const scalar = fc.string({ unit: "grapheme", maxLength: 20 }).map((s) => s.replace(/[\r\n\u2028\u2029]/g, " "));
  const item = fc.stringMatching(/^[A-Za-z0-9 ._\u4e00-\u4e10-]{1,10}$/).map((s) => s.trim()).filter((s) => s !== "");

  it("scalars, inline arrays and block sequences read back; setting the same value changes nothing", () => {
    fc.assert(
      fc.property(scalar, fc.array(item, { maxLength: 4 }), fc.array(item, { minLength: 1, maxLength: 4 }), (title, tags, sources) => {
        const text = ["---", `title: ${formatYamlScalar(title)}`, `tags: [${tags.join(", ")}]`, "source:", ...sources.map((s) => `  - ${formatYamlScalar(s)}`), "---", "", "Body"].join("\n");
        const fm = parseFrontmatter(text);
        expect(fm.kind).toBe("ok");
        const by = Object.fromEntries(fm.entries.map((e) => [e.key, e]));
        expect(by.title.value).toBe(title);
        expect(by.tags.value).toEqual(tags);
        expect(by.source.value).toEqual(sources);
        expect(fm.body).toBe("Body");
        if (by.title.editable) expect(setFrontmatterProperty(text, { key: "title", value: title })).toBe(text);
        expect(setFrontmatterProperty(text, { key: "tags", value: tags })).toBe(text);
        expect(setFrontmatterProperty(text, { key: "source", value: sources })).toBe(text);
      }),
      RUNS,
    );
  });
});

describe("footnotes", { timeout: 120_000 }, () => {
  it("a planned insertion gives a defined reference right before the caret", () => {
    const part = fc.oneof(words, fc.constant("[^1]"), fc.constant("\n"), fc.constant("\n\n"), fc.constant("[^2]: note\n"));
    fc.assert(
      fc.property(fc.array(part, { maxLength: 10 }), fc.nat(), (parts, at) => {
        const text = parts.join(" ");
        // The caret stands between two parts (never inside an existing reference).
        const boundaries = parts.map((_, i) => parts.slice(0, i).join(" ").length + (i > 0 ? 1 : 0)).concat(text.length);
        const plan = planFootnoteInsertion(text, boundaries[at % boundaries.length]);
        const out = [...plan.edits].sort((a, b) => b.from - a.from).reduce((t, e) => t.slice(0, e.from) + e.text + t.slice(e.to), text);
        const ref = `[^${plan.id}]`;
        expect(out.slice(plan.caret - ref.length, plan.caret)).toBe(ref);
        const parsed = parseFootnotes(out);
        expect(parsed.defs.some((d) => d.id === plan.id)).toBe(true);
        expect(parsed.refs.some((r) => r.id === plan.id && r.to === plan.caret)).toBe(true);
      }),
      RUNS,
    );
  });
});

describe("tags", { timeout: 120_000 }, () => {
  // A "#" inside a name cannot be read back as one tag («#C#» reads as the tag "C").
  const name = fc.string({ maxLength: 10 }).filter((n) => !normalizeTag(n).includes("#"));
  const body = fc.array(fc.oneof(words, words.map((w) => `#${w.split(" ")[0]}`)), { maxLength: 5 }).map((ls) => ls.join("\n"));
  it("adding tags is idempotent and puts every name in place", () => {
    fc.assert(
      fc.property(body, fc.array(name, { maxLength: 3 }), (text, names) => {
        const head = insertTagsAtHead(text, names);
        expect(insertTagsAtHead(head, names)).toBe(head);
        const wanted = names.map(normalizeTag).filter((n) => n !== "");
        for (const n of wanted) expect(firstLineTags(head).has(n)).toBe(true);
        const tail = appendTagsAtTail(text, names);
        expect(appendTagsAtTail(tail, names)).toBe(tail);
      }),
      RUNS,
    );
  });
});

describe("attachment markers", { timeout: 120_000 }, () => {
  it("image markers read back and renaming there and back restores the text", () => {
    fc.assert(
      fc.property(attachmentName, attachmentName, fc.option(fc.integer({ min: -5, max: 120 })), words, (a, b, width, prose) => {
        fc.pre(a !== b && !b.startsWith(a) && !a.startsWith(b));
        const marker = imageMarker(a, width);
        const read = imageMarkerOfLine(`  ${marker} `)!;
        expect(read.name).toBe(a);
        expect(read.width).toBe(width !== null && width >= 1 && width <= 100 ? width : undefined);
        const text = `${prose}\n${marker}\n<!--video:${a} poster:${a}-->\n${prose}`;
        const there = renameMarkers(text, { [a]: b });
        expect(referencedAttachmentNames(there.content)).toEqual([b]);
        expect(renameMarkers(there.content, { [b]: a }).content).toBe(text);
      }),
      RUNS,
    );
  });
});

describe("AI cache line and voice summary", { timeout: 120_000 }, () => {
  const list = fc.uniqueArray(word, { minLength: 2, maxLength: 4 });
  const summary = fc.record({ gist: words, points: list });
  const mindmap = fc.record({ root: words, branches: fc.array(fc.record({ title: words, children: fc.array(words, { maxLength: 3 }) }), { maxLength: 3 }) });
  const body = fc.array(words, { minLength: 1, maxLength: 4 }).map((ls) => ls.join("\n"));

  it("the cache reads back, writing twice is the same, and removing restores the text", () => {
    fc.assert(
      fc.property(body, fc.option(summary), fc.option(mindmap), fc.option(fc.stringMatching(/^[0-9a-f]{8}$/)), (text, s, m, fp) => {
        fc.pre(s !== null || m !== null);
        const cache = { summary: s, mindmap: m, ...(fp ? { fingerprint: fp } : {}) };
        const written = writeAiCache(text, cache);
        expect(readAiCache(written)).toEqual(cache);
        expect(writeAiCache(written, cache)).toBe(written);
        expect(removeAiCacheLines(written)).toBe(text);
      }),
      RUNS,
    );
  });

  it("a version-1 block reads back", () => {
    fc.assert(
      fc.property(summary, fc.option(words), list, body, (s, overview, facts, after) => {
        const lines = [
          "**Summary · AI**",
          "<!--voice-summary:v1-->",
          "<!--voice-summary:gist-->",
          "**One-line summary**",
          s.gist,
          ...(overview ? ["<!--voice-summary:overview-->", "**Overview**", overview] : []),
          "<!--voice-summary:points-->",
          "**Key points**",
          ...s.points.map((p) => `- ${p}`),
          "<!--voice-summary:key-facts-->",
          "**Key facts**",
          ...facts.map((f) => `* ${f}`),
        ];
        const text = lines.map((l) => `> ${l}`).join("\n") + "\n\n" + after;
        expect(parseVoiceSummary(text)).toEqual({ ...s, ...(overview ? { overview } : {}), keyFacts: facts });
      }),
      RUNS,
    );
  });
});
