import { Code, ConnectError } from "@connectrpc/connect";
import { describe, expect, it } from "vitest";
import { AINetworkError, AIRequestError } from "../../ai/errors";
import { readAiCache } from "../../format";
import {
  applyVoiceAiResult,
  parseMindmapAnswer,
  parseSummaryAnswer,
  requestVoiceAi,
  summaryInputState,
  voiceAiErrorKeys,
  type VoiceAiTransport,
} from "./voiceAi";
import { tidyErrorText, tidyNoteText, tidySourceLink } from "./tidy";
import { PolishFailedError } from "../polish";

describe("summary input", () => {
  it.each([
    ["", "empty"],
    [" \n\t ", "empty"],
    ["字".repeat(150), "too-short"],
    // white space does not count: 200 letters spread over lines are still too short
    ["a b\n".repeat(100), "too-short"],
    ["x".repeat(201), "ok"],
  ])("%#: %j is %s", (text, want) => {
    expect(summaryInputState(text)).toBe(want);
  });
});

describe("answers", () => {
  it("reads a summary, cutting points to five", () => {
    expect(
      parseSummaryAnswer({ headline: " Prices ", overview: "o", points: ["1", "2", "3", "4", "5", "6"], keyFacts: ["8%"], note: "" }),
    ).toEqual({ gist: "Prices", overview: "o", points: ["1", "2", "3", "4", "5"], keyFacts: ["8%"] });
  });

  it("an answer without a headline or points is the empty result", () => {
    for (const a of [{ headline: "h", points: [] }, { points: ["p"] }, null]) {
      expect(() => parseSummaryAnswer(a)).toThrow(expect.objectContaining({ aiCode: "ai_empty" }));
    }
  });

  const branch = (title: string, children: unknown) => ({ title, children });
  const cases: Array<{ name: string; answer: unknown; want: number | "empty" }> = [
    { name: "two usable branches", answer: { root: "r", branches: [branch("a", ["1"]), branch("b", ["2", "3", "4", "5"])] }, want: 2 },
    { name: "one usable branch: childless and blank-titled ones dropped", answer: { root: "r", branches: [branch("a", ["1"]), branch("b", []), branch(" ", ["x"])] }, want: "empty" },
    { name: "no root", answer: { root: "", branches: [branch("a", ["1"]), branch("b", ["2"])] }, want: "empty" },
    { name: "six branches cut to five", answer: { root: "r", branches: "abcdef".split("").map((t) => branch(t, ["c"])) }, want: 5 },
  ];
  it.each(cases)("mind map: $name", ({ answer, want }) => {
    if (want === "empty") {
      expect(() => parseMindmapAnswer(answer)).toThrow(expect.objectContaining({ aiCode: "ai_parse" }));
      expect(voiceAiErrorKeys("mindmap", new AIRequestError("ai_parse", "", 200))).toEqual(["voice-ai.mindmap-empty", "voice-ai.mindmap-empty-desc"]);
    } else {
      const m = parseMindmapAnswer(answer);
      expect(m.branches.length).toBe(want);
      expect(m.branches.every((b) => b.children.length >= 1 && b.children.length <= 3)).toBe(true);
    }
  });
});

describe("requests", () => {
  const answering = (status: number, body: unknown, calls: unknown[] = []): VoiceAiTransport => ({
    post: async (path, b) => {
      calls.push([path, b]);
      return new Response(typeof body === "string" ? body : JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
    },
  });

  it("posts the text to the kind's path and reads the answer", async () => {
    const calls: unknown[] = [];
    const got = await requestVoiceAi(answering(200, { headline: "h", points: ["a: b"] }, calls), "summary", "the text");
    expect(calls).toEqual([["/voice/summary", { text: "the text" }]]);
    expect(got).toEqual({ gist: "h", points: ["a: b"] });
  });

  const failures: Array<{ name: string; transport: VoiceAiTransport; kind: "summary" | "mindmap"; want: [string, string | null] }> = [
    { name: "429 without a code", transport: answering(429, {}), kind: "summary", want: ["voice-ai.summary-rate-limited", "voice-ai.summary-rate-limited-desc"] },
    { name: "rate-limited code", transport: answering(429, { code: "ai_rate_limited" }), kind: "mindmap", want: ["voice-ai.summary-rate-limited", "voice-ai.summary-rate-limited-desc"] },
    { name: "timeout", transport: answering(504, { code: "ai_timeout" }), kind: "summary", want: ["voice-edit.timeout-title", null] },
    { name: "not configured", transport: answering(503, { code: "ai_not_configured" }), kind: "mindmap", want: ["voice-edit.ai-disabled-title", null] },
    { name: "input too long", transport: answering(400, { code: "text_too_long" }), kind: "mindmap", want: ["voice-ai.mindmap-text-too-long", "voice-ai.mindmap-text-too-long-desc"] },
    { name: "an answer that is not JSON", transport: answering(200, "<html>"), kind: "summary", want: ["voice-ai.summary-empty", "voice-ai.summary-empty-desc"] },
    { name: "other server failure", transport: answering(500, { code: "boom" }), kind: "mindmap", want: ["voice-ai.mindmap-failed", "voice-ai.mindmap-failed-desc"] },
    {
      name: "no network",
      transport: { post: () => Promise.reject(new TypeError("Failed to fetch")) },
      kind: "summary",
      want: ["voice-ai.summary-network", "voice-ai.summary-network-desc"],
    },
  ];
  it.each(failures)("$name", async ({ transport, kind, want }) => {
    const err = await requestVoiceAi(transport, kind, "t").then(
      () => null,
      (e: unknown) => e,
    );
    expect(err).not.toBeNull();
    expect(voiceAiErrorKeys(kind, err)).toEqual(want);
  });

  it("reads the clip service's failures", () => {
    expect(voiceAiErrorKeys("summary", new ConnectError("content_changed: the memo changed", Code.FailedPrecondition))[0]).toBe("voice-ai.summary-content-changed");
    expect(voiceAiErrorKeys("summary", new ConnectError("down", Code.Unavailable))[0]).toBe("voice-ai.summary-network");
    expect(voiceAiErrorKeys("summary", new AINetworkError())[0]).toBe("voice-ai.summary-network");
  });
});

describe("write-back", () => {
  const summary = { gist: "g", points: ["a", "b"] };
  const mindmap = { root: "r", branches: [{ title: "t", children: ["c"] }, { title: "u", children: ["d"] }] };

  it("lands on the text as it is now, keeping what was typed meanwhile and the other result", () => {
    const atRequest = "line one\n\nline two";
    const now = "line one\n\nline two\n\ntyped while waiting";
    const withMap = applyVoiceAiResult(now, "mindmap", mindmap);
    const out = applyVoiceAiResult(withMap, "summary", summary);
    expect(out.startsWith(now)).toBe(true);
    expect(out).not.toBe(applyVoiceAiResult(atRequest, "summary", summary));
    expect(readAiCache(out)).toMatchObject({ summary, mindmap });
    // a second result replaces the line, it does not add one
    expect(out.split("<!--voice-ai-cache:").length).toBe(2);
  });
});

describe("tidy", () => {
  it.each([
    ["plain", "memos/abc", "From recording", "2026-12-17 10:00", "[[memo:abc|From recording · 2026-12-17 10:00]]"],
    ["brackets, bars and breaks become spaces", "memos/x1", "A]b|c", "d\ne\r", "[[memo:x1|A b c · d e ]]"],
    ["no time", "memos/x2", "From recording", "", "[[memo:x2|From recording]]"],
  ])("%s", (_n, name, label, time, want) => {
    expect(tidySourceLink(name, label, time)).toBe(want);
  });

  it("ends the note with a blank line and the link", () => {
    expect(tidyNoteText("### Title\n\nBody\n\n", "memos/m", "From", "t")).toBe("### Title\n\nBody\n\n[[memo:m|From · t]]");
  });

  const t = ((k: string) => k) as never;
  it.each([
    [new PolishFailedError("text_too_long"), "voice-edit.text-too-long-title"],
    [new PolishFailedError("network"), "ai.error.network"],
    [new PolishFailedError("ai_timeout"), "ai.error.timeout"],
    [new PolishFailedError("weird"), "voice-ai.tidy-failed"],
    [new Error("boom"), "voice-ai.tidy-failed"],
  ])("failure %#", (error, want) => {
    expect(tidyErrorText(t, error)).toBe(want);
  });
});
