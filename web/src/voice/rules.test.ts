// The pure rules of a take: the socket address, server messages, hallucinations, when the socket's
// text is too thin, and the back-off of failing segment requests.
import { describe, expect, it } from "vitest";
import { parseServerMessage, realtimeUrl } from "./realtime";
import { filterFinalText, isBeepTranscript, isKnownHallucination, lastCodePoints, needsHttpFinalFallback, SegmentGate } from "./rules";

describe("realtime address and messages", () => {
  it("builds the socket address from the API base", () => {
    const cases: [string, string | null, string][] = [
      ["https://api.example.com/base/path/", "tok/+=", "wss://api.example.com/api/v1/ai/stt/realtime?access_token=tok%2F%2B%3D"],
      ["http://127.0.0.1:8081", "abc", "ws://127.0.0.1:8081/api/v1/ai/stt/realtime?access_token=abc"],
      ["https://api.example.com/x?y=1", null, "wss://api.example.com/api/v1/ai/stt/realtime"],
      ["http://localhost:9/", "", "ws://localhost:9/api/v1/ai/stt/realtime"],
    ];
    for (const [base, token, url] of cases) expect(realtimeUrl(base, token), base).toBe(url);
  });

  it("reads only objects with a string type", () => {
    const cases: [string, unknown][] = [
      ["not json", undefined],
      ["[1,2]", undefined],
      ['{"text":"x"}', undefined],
      ['{"type":3}', undefined],
      ["null", undefined],
      ['{"type":"ready"}', { type: "ready" }],
      ['{"type":"partial","text":5,"isFinal":true}', { type: "partial", text: "", isFinal: true }],
      ['{"type":"partial","text":"hi"}', { type: "partial", text: "hi", isFinal: false }],
      ['{"type":"done"}', { type: "done", text: "" }],
      ['{"type":"error","code":"timeout"}', { type: "error", code: "timeout" }],
      ['{"type":"stats","n":1}', { type: "stats", n: 1 }],
    ];
    for (const [data, want] of cases) expect(parseServerMessage(data), data).toEqual(want);
  });
});

describe("transcript rules", () => {
  it("recognises beeps and known hallucinations after normalising", () => {
    const cases: [string, boolean, boolean][] = [
      ["Beep beep BEEP!", true, false],
      ["beeper", false, false],
      ["Thank you for watching!", false, true],
      ["  thanks, for listening. ", false, true],
      ["谢谢观看。", false, true],
      ["感谢 收看！", false, true],
      ["请不吝点赞 订阅 转发 打赏支持明镜与点点栏目", false, true],
      ["字幕由Amara.org社区提供", false, true],
      ["Thank you for watching the game", false, false],
      ["你好", false, false],
    ];
    for (const [text, beep, hallucination] of cases) {
      expect(isBeepTranscript(text), text).toBe(beep);
      expect(isKnownHallucination(text), text).toBe(hallucination);
    }
    expect(filterFinalText(" Thank You For Watching ", false)).toBe("");
    expect(filterFinalText(" Thank You For Watching ", true)).toBe("Thank You For Watching");
    expect(filterFinalText("beep", true)).toBe("");
  });

  it("asks for the whole-take transcription when the socket's result is missing or thin", () => {
    const full = { hadBackgroundGap: false, gotReady: true, gotPartial: true, gotDone: true };
    const cases: [Partial<typeof full> & { durationSeconds: number }, string, boolean][] = [
      [{ durationSeconds: 5 }, "好", true],
      [{ durationSeconds: 2 }, "好", false],
      [{ durationSeconds: 10 }, "ab", false],
      [{ durationSeconds: 10 }, "a1!", true],
      [{ durationSeconds: 3 }, "你好", false],
      [{ durationSeconds: 1 }, "   ", true],
      [{ durationSeconds: 5, gotReady: false }, "你好世界", true],
      [{ durationSeconds: 5, gotPartial: false }, "你好世界", true],
      [{ durationSeconds: 5, gotDone: false }, "你好世界", true],
      [{ durationSeconds: 5, hadBackgroundGap: true }, "你好世界", true],
    ];
    for (const [flags, result, want] of cases) expect(needsHttpFinalFallback({ ...full, ...flags }, result), JSON.stringify([flags, result])).toBe(want);
  });

  it("keeps the last code points of the context", () => {
    expect(lastCodePoints("a😀b😀", 3)).toBe("😀b😀");
    expect(lastCodePoints("ab", 5)).toBe("ab");
  });
});

describe("segment back-off", () => {
  it("skips 3 after two failures, 6 after three, and stops after four", () => {
    const cases: { failures: number; sent: number[]; stopped: boolean }[] = [
      { failures: 2, sent: [1, 2, 6, 7, 8], stopped: false },
      // The third failure comes from segment 6 (after the 3 skipped); then 6 more are skipped.
      { failures: 3, sent: [1, 2, 6, 13, 14], stopped: false },
      { failures: 4, sent: [1, 2, 6, 13], stopped: true },
    ];
    for (const c of cases) {
      const gate = new SegmentGate();
      const sent: number[] = [];
      let stopped = false;
      let failuresLeft = c.failures;
      for (let seq = 1; seq <= 14; seq++) {
        if (!gate.admit(seq)) continue;
        sent.push(seq);
        stopped = gate.settle(failuresLeft-- <= 0) || stopped;
      }
      expect({ sent: sent.slice(0, c.sent.length), stopped }, `${c.failures} failures`).toEqual({ sent: c.sent, stopped: c.stopped });
      if (c.stopped) expect(sent).toEqual(c.sent);
    }
  });

  it("resets both counters on a success, drops a third request in flight and everything after segment 90", () => {
    // fail, fail, (skip 3-5), 6 succeeds, then fail, fail: again only 3 skipped, so 12 goes out.
    const outcome = new Map([[1, false], [2, false], [6, true], [7, false], [8, false]]);
    const reset = new SegmentGate();
    const sent: number[] = [];
    for (let seq = 1; seq <= 12; seq++) if (reset.admit(seq)) {
      sent.push(seq);
      reset.settle(outcome.get(seq) ?? true);
    }
    expect(sent).toEqual([1, 2, 6, 7, 8, 12]);
    const gate = new SegmentGate();
    expect([gate.admit(1), gate.admit(2), gate.admit(3)]).toEqual([true, true, false]);
    gate.settle(false);
    expect(gate.admit(4)).toBe(true);
    const late = new SegmentGate();
    expect([late.admit(90), late.admit(91)]).toEqual([true, false]);
  });
});
