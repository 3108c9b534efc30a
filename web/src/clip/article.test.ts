import { create, type MessageInitShape } from "@bufbuild/protobuf";
import { MemoSchema, type Memo_LinkCardSchema } from "@quorvale/proto";
import { describe, expect, it } from "vitest";
import { writeAiCache, aiCacheFingerprint } from "../format/aiCache";
import { buildClipArticle, clipCharacterCount, clipMediaNotice, summaryAddsSomething } from "./article";

const card = (over: MessageInitShape<typeof Memo_LinkCardSchema> = {}) => ({ captureKind: "article", url: "https://a.example/p/1", ...over });
const memo = (content: string, over: MessageInitShape<typeof Memo_LinkCardSchema> = {}) => create(MemoSchema, { name: "memos/c1", content, linkCard: card(over) });

const SUMMARY_BLOCK = ["> **Summary · AI**", "> <!--voice-summary:v1-->", "> <!--voice-summary:gist-->", "> **One-line summary**", "> The gist", "> <!--voice-summary:points-->", "> **Key points**", "> - first", "> - second"].join("\n");

describe("clip article model", () => {
  it("lifts title and byline out of the body", () => {
    const m = buildClipArticle(memo("# Tides of *the* \\*North\\* ##\n[Ada King](https://a.example/u/ada)\n2026-01-05 · 阅读 3 分钟\n\n#剪藏\n\n\nThe sea rises.\n\n\n\nTwice a day.\n[阅读原文](https://a.example/p/(1))\n"));
    expect(m.title).toBe("Tides of the *North*");
    expect(m.content).toBe("The sea rises.\n\nTwice a day.");
    expect(m.author).toBe("Ada King");
    expect(m.publishedAt).toBe("2026-01-05");
    expect(m.cardPublishedAt).toBe(false);
    expect(m.byline).toEqual({ author: "Ada King", authorUrl: "https://a.example/u/ada", publishedAt: "2026-01-05", metrics: ["阅读 3 分钟"] });
    expect(m.source.url).toBe("https://a.example/p/1");
  });

  it("prefers the link card's fields and falls back in order", () => {
    const cases: [string, string, MessageInitShape<typeof Memo_LinkCardSchema>, Partial<ReturnType<typeof buildClipArticle>>][] = [
      ["card title without a heading", "Body only", { title: "  Card title " }, { title: "Card title", author: "", publishedAt: "" }],
      ["address without any title", "Body only", { resolvedUrl: "https://b.example/final" }, { title: "https://b.example/final" }],
      ["heading inside a fence is no title", "```\n# Not it\n```\n# Real", {}, { title: "Real", content: "```\n# Not it\n```" }],
      [
        "card author and date win over the byline's",
        "# T\n[Ada](https://a.example/u)\n2026-01-05\nBody",
        { author: " Bo ", publishedAt: "2025-12-01 ", publisher: "Daily" },
        { author: "Bo", publishedAt: "2025-12-01", cardPublishedAt: true, publisher: "Daily" },
      ],
      ["author then a paragraph stays in the body", "# T\nAda King\nThe sea rises.", {}, { content: "Ada King\nThe sea rises.", author: "" }],
      ["audio marker and hashtag lines are noise", "# T\n<!--audio:attachments/a1-->\n#news\nBody", {}, { content: "Body" }],
    ];
    for (const [name, content, over, want] of cases) expect(buildClipArticle(memo(content, over)), name).toMatchObject(want);
  });

  it("reads the summary from a valid cache line, else from the summary block", () => {
    const body = "# T\nBody text";
    const withBlock = `${SUMMARY_BLOCK}\n\n${body}`;
    const fromBlock = buildClipArticle(memo(withBlock));
    expect(fromBlock.summary).toMatchObject({ source: "content", data: { gist: "The gist", points: ["first", "second"] } });
    expect(fromBlock.title).toBe("T");
    expect(fromBlock.content).toBe("Body text");

    const cached = { summary: { gist: "Cached", points: ["a", "b"] }, mindmap: { root: "R", branches: [{ title: "b", children: ["c"] }] } };
    const good = writeAiCache(withBlock, { ...cached, fingerprint: aiCacheFingerprint(withBlock) });
    const m = buildClipArticle(memo(good));
    expect(m.summary).toMatchObject({ source: "cache", data: { gist: "Cached" } });
    expect(m.mindmap).toEqual({ source: "cache", data: cached.mindmap });
    expect(m.content).toBe("Body text");

    // A stale fingerprint: the cache is ignored (the block still counts) and its line still leaves the body.
    const stale = buildClipArticle(memo(writeAiCache(withBlock, { ...cached, fingerprint: "00000000" })));
    expect(stale.summary?.source).toBe("content");
    expect(stale.mindmap).toBeUndefined();
    expect(stale.content).toBe("Body text");
  });

  it("memoises unchanged memos and rebuilds changed ones", () => {
    const a = buildClipArticle(memo("# T\nBody"));
    expect(buildClipArticle(memo("# T\nBody"))).toBe(a);
    expect(buildClipArticle(memo("# T\nBody!"))).not.toBe(a);
    expect(buildClipArticle(memo("# T\nBody", { author: "X" }))).not.toBe(a);
  });

  it("keeps the card summary only when it adds something", () => {
    const body = "The sea rises twice a day because the moon pulls the water towards it.\n\nSecond paragraph about tides: ωμέγα, 𝒳!";
    const cases: [string, string, boolean][] = [
      ["empty", "  ", false],
      ["the body's first paragraph", "The sea rises twice a day because the moon pulls the water towards it.", false],
      ["equal to the title", "Tides!", false],
      ["one letter", "z", true],
      ["mostly the body with a new tail", "The sea rises twice a day because the moon pulls the water, says Ada", false],
      ["new words", "A short history of harbour building in the north.", true],
      ["the body in HTML and full width", "<p>ＴＨＥ sea rises twice a day</p>", false],
      ["other scripts compare by letters too", "Ωμέγα 𝒳", false],
    ];
    for (const [name, summary, kept] of cases) expect(summaryAddsSomething(summary, "Tides", body), name).toBe(kept);
  });

  it("counts characters as the reader sees them", () => {
    const cases: [string, string, number][] = [
      ["plain text without spaces", "ab cd\nef", 6],
      ["links and emphasis count their words", "[ab](https://x.example) **cd**", 4],
      ["hashtags are left out", "ab #tag cd", 4],
      ["inline code counts literally", "`**x**`", 5],
      ["code without its fences", "```js\nlet a;\n```", 5],
      ["table rows without delimiter", "| a | b |\n|---|:-:|\n| c | d |", 4],
      ["code points, not UTF-16 units", "𝒳文", 2],
    ];
    for (const [name, text, n] of cases) expect(clipCharacterCount(text), name).toBe(n);
  });

  it("counts media still on the original site", () => {
    const m = (media: { kind: string; status: string; errorCode?: string }[]) => create(MemoSchema, { linkCard: { captureKind: "article", media } });
    expect(clipMediaNotice(m([{ kind: "image", status: "mirrored" }]))).toBeNull();
    expect(
      clipMediaNotice(
        m([
          { kind: "image", status: "external", errorCode: "too_large" },
          { kind: "image", status: "external", errorCode: "too_large" },
          { kind: "video", status: "external", errorCode: "video_timeout" },
          { kind: "image", status: "mirrored" },
        ]),
      ),
    ).toEqual({ images: 2, videos: 1, retryable: true });
    expect(clipMediaNotice(m([{ kind: "image", status: "external", errorCode: "unsupported" }]))).toEqual({ images: 1, videos: 0, retryable: false });
  });
});
