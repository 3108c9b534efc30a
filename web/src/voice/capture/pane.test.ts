// The pane's pure parts: the level display's buckets, the status and badge texts, the live card's line.
import { describe, expect, it } from "vitest";
import { INITIAL_STATE } from "../session";
import { INITIAL_CAPTURE, type CaptureState } from "./controller";
import { markTimeText } from "./draft";
import { badgeKey, displayTime, levelBars, liveLine, PX_PER_SECOND, statusKey } from "./VoicePane";

const base: CaptureState = INITIAL_CAPTURE;

describe("voice pane display", () => {
  it("buckets levels by 5 pixels, newest at the centre, keeping the highest and dropping the old", () => {
    // 200 px wide: the centre is at 100 px, one second is 36 px.
    const bars = levelBars(
      [
        { t: 10, level: 0.2 },
        { t: 9.99, level: 0.7 },
        { t: 9, level: 0.4 },
        { t: 5, level: 1 },
      ],
      10,
      200,
    );
    expect(bars).toEqual([
      { x: 60, level: 0.4 },
      { x: 95, level: 0.7 },
      { x: 100, level: 0.2 },
    ]);
  });

  it("moves a whole bar per draw, drawing only when the step changes, even hours into a take", () => {
    // A draw is due when the shown time changes; 50 ms samples over each stretch must give one draw per 5 px.
    for (const startSeconds of [0, 61.3, 3 * 3600 + 0.02]) {
      const shown: number[] = [];
      for (let ms = 0; ms <= 2000; ms += 50) {
        const at = displayTime(startSeconds + ms / 1000);
        if (shown.at(-1) !== at) shown.push(at);
      }
      expect(shown.length).toBeGreaterThanOrEqual(14); // 2 s at 36 px/s in 5 px steps
      expect(shown.length).toBeLessThanOrEqual(16);
      for (let i = 1; i < shown.length; i++) expect((shown[i]! - shown[i - 1]!) * PX_PER_SECOND).toBeCloseTo(5, 6);
      // A step's own time shows as itself: a time on the boundary never falls back a step.
      for (const at of shown) expect(displayTime(at)).toBe(at);
    }
  });

  it("names the state and the badge", () => {
    const cases: [Partial<CaptureState>, Partial<typeof INITIAL_STATE>, string, string][] = [
      [{ phase: "recording" }, {}, "voice-capture.state-recording", "voice-capture.badge-recording"],
      [{ phase: "recording" }, { isPaused: true }, "voice-capture.state-paused", "voice-capture.badge-paused"],
      [{ phase: "recording" }, { finalizing: true }, "voice-capture.backfilling", "voice-capture.badge-recording"],
      [{ phase: "stopped", restored: true }, {}, "voice-capture.state-recorded", "voice-capture.badge-restored"],
      [{ phase: "stopped", errorCode: "save-failed" }, {}, "voice-capture.state-recorded", "voice-capture.badge-failed"],
      [{ phase: "saving" }, {}, "voice-recording.saving", "voice-capture.badge-saving"],
      [{ phase: "empty" }, {}, "voice-capture.state-empty", "voice-capture.state-empty"],
    ];
    for (const [state, session, status, badge] of cases) {
      const v = { state: { ...base, ...state }, session: { ...INITIAL_STATE, isRecording: true, ...session } };
      expect([statusKey(v), badgeKey(v)], JSON.stringify([state, session])).toEqual([status, badge]);
    }
  });

  it("shows the open sentence, else the last, else the text's first line, else listening", () => {
    const s = (text: string) => ({ text, start: 0, end: 1 });
    expect(liveLine({ state: { ...base, openSentence: s("open"), sentences: [s("last")] } }, "…")).toBe("open");
    expect(liveLine({ state: { ...base, sentences: [s("first"), s("last")] } }, "…")).toBe("last");
    expect(liveLine({ state: { ...base, raw: `${"x".repeat(90)}\nsecond` } }, "…")).toBe("x".repeat(80));
    expect(liveLine({ state: base }, "listening")).toBe("listening");
    expect([markTimeText(6.7), markTimeText(125)]).toEqual(["0:06", "2:05"]);
  });
});
