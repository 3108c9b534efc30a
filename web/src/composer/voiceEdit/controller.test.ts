// Spoken commands end to end under Node, as a page of the shell against the stand-in: a scripted recording
// session, a memo held as a string, and the real voice-edit and polish clients.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { FakeShell, openShellPage, type ShellPage } from "../../../tests/fakes/shell";
import type { RecordingFile, TranscriptInfo, VoiceRecordingOptions, VoiceRecordingState } from "../../voice/session";
import type { LocalFile } from "../state/types";

let server: RunningServer;
let dataDir: string;
let page: ShellPage;
let mod: typeof import("./controller");
let client: typeof import("./client");
let polish: typeof import("../../voice/polish");
/** Answers instead of the stand-in for the voice-edit address. */
let hold: Promise<Response> | null = null;

const EDIT = "/api/v1/ai/voice/edit";
const POLISH = "/api/v1/ai/voice/polish";

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-voice-edit-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  page = await openShellPage(new FakeShell(), {
    apiBase: server.url,
    intercept: (url) => (url.endsWith(EDIT) && hold ? hold : undefined),
  });
  const { userServiceClient, authServiceClient } = page.api;
  await userServiceClient.createUser({ user: { username: "talker", password: "pw-1" } });
  const answer = await authServiceClient.signIn({ credentials: { case: "passwordCredentials", value: { username: "talker", password: "pw-1" } } });
  await page.session.acceptSignInResponse(answer, "/", false, { navigate: () => {}, completeSignIn: async () => {} });
  mod = await import("./controller");
  client = await import("./client");
  polish = await import("../../voice/polish");
}, 60_000);

afterAll(async () => {
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

/** A take that, when stopped, hands over a file (unless told not to) and the given transcript. */
class ScriptedSession {
  options: VoiceRecordingOptions = {};
  next: { text: string; info?: Partial<TranscriptInfo>; file?: boolean; interim?: string } = { text: "" };
  cancelled = 0;
  async start() {
    if (this.next.interim) this.options.onInterimText?.(this.next.interim);
  }
  async stop(): Promise<RecordingFile | undefined> {
    const rec = this.next.file === false ? undefined : { file: new File(["x"], "take.webm"), previewUrl: `blob:take-${Math.random()}`, voiceDurationSeconds: 3 };
    if (rec) this.options.onAudioFile?.(rec);
    this.options.onTranscript?.(this.next.text, { transcribeFailed: false, heardSpeech: true, ...this.next.info });
    return rec;
  }
  cancel() {
    this.cancelled++;
  }
  pause() {}
  async resume() {}
  canResume() {
    return true;
  }
  getState(): VoiceRecordingState {
    return { isRecording: false, isPaused: false, duration: 0, durationPrecise: 0, interrupted: false, backgrounded: false, finalizing: false };
  }
}

interface Rig {
  text: string;
  pinned: boolean;
  files: LocalFile[];
  selected: { start: number; end: number } | null;
  revoked: string[];
  style: "note" | "verbatim";
  pinFails: boolean;
  session: ScriptedSession;
  c: InstanceType<typeof mod.VoiceEditController>;
}

function rig(text: string): Rig {
  const r = { text, pinned: false, files: [], selected: null, revoked: [], style: "note", pinFails: false, session: new ScriptedSession() } as unknown as Rig;
  r.c = new mod.VoiceEditController(
    {
      getContent: () => r.text,
      setContent: (t) => (r.text = t),
      currentPinned: () => r.pinned,
      onTogglePin: async (v) => {
        if (r.pinFails) throw new Error("draft");
        r.pinned = v;
      },
      selectRange: (range) => (r.selected = range),
      clearSelection: () => (r.selected = null),
      noteKey: "draft",
      addLocalFile: (f) => r.files.push(f),
    },
    {
      session: r.session,
      requestEdit: (o) => client.requestVoiceEdit(o),
      polish: (t, signal) => polish.composeVoicePolishDraft(t, signal),
      readStyle: () => r.style,
      writeStyle: (s) => (r.style = s),
      revokeUrl: (u) => r.revoked.push(u),
    },
  );
  return r;
}

async function say(r: Rig, text: string, extra: Partial<ScriptedSession["next"]> = {}) {
  r.session.next = { text, ...extra };
  await r.c.start();
  await r.c.stop();
}

/** Waits until the controller's dictation has finished polishing (or the state settles otherwise). */
async function settled(r: Rig) {
  for (let i = 0; i < 200 && (r.c.getState().dictation?.polishing || r.c.getState().phase === "resolving"); i++) await new Promise((res) => setTimeout(res, 10));
}

const editCalls = () => page.sent.filter((s) => s.url.endsWith(EDIT)).length;

beforeEach(() => {
  hold = null;
  page.setOffline(false);
});

describe("instructions", () => {
  it("把 周三 改成 周四。 replaces every 周三, spaced or not, without asking the server", async () => {
    const r = rig("周三开会\n周 三 下午记得带电脑\n周三");
    const before = editCalls();
    await say(r, "把 周三 改成 周四。");
    const s = r.c.getState();
    expect(r.text.endsWith("周四开会\n周四 下午记得带电脑\n周四")).toBe(true);
    expect(r.text.startsWith("---\n")).toBe(true);
    expect([s.phase, s.appliedDiffs.map((d) => [r.text.slice(d.from, d.to), d.removed])]).toEqual([
      "applied",
      [
        ["周四", "周三"],
        ["周四", "周 三"],
        ["周四", "周三"],
      ],
    ]);
    expect(r.selected).toEqual({ start: s.appliedDiffs[0]!.from, end: s.appliedDiffs[0]!.to });
    expect(editCalls()).toBe(before);
  });

  it("the same phrase with 待办 goes to the server, which cannot read it: it is dictated", async () => {
    const r = rig("周三开会");
    const before = editCalls();
    await say(r, "把待办周三改成周四");
    await settled(r);
    expect(editCalls()).toBe(before + 1);
    expect(r.text.replace(/^---\n[\s\S]*?\n---\n\n?/, "")).toBe("周三开会\n\n把待办周三改成周四。");
    expect(r.files.map((f) => f.voiceTranscript)).toEqual(["把待办周三改成周四"]);
  });

  it.each([
    ["toggle_todo 3 of 2", "- [ ] a\n- [ ] b", "第三条待办打勾", "第 3 条待办不存在（这条笔记一共有 2 条待办）"],
    ["21 matches of a local target", "周三 ".repeat(21), "把周三改成周四", "匹配太多，请连上下文一起说"],
  ])("%s: unresolved with the reason verbatim", async (_, text, instruction, reason) => {
    const r = rig(text);
    await say(r, instruction);
    await settled(r);
    expect([r.c.getState().phase, r.c.getState().unresolvedReason, r.c.getState().heard, r.text]).toEqual(["unresolved", reason, instruction, text]);
  });

  it.each([
    ["ticks the second task", "- [ ] a\n- [ ] b", "第二条打勾", false, "applied", "- [ ] a\n- [x] b"],
    ["adds a tag", "正文", "加标签 读书", false, "applied", "#读书\n正文"],
    ["pins", "正文", "置顶", false, "applied", "正文"],
    ["an already pinned memo is a no-op", "正文", "置顶这条", true, "noop", "正文"],
  ])("%s", async (_, text, instruction, pinned, phase, after) => {
    const r = rig(text);
    r.pinned = pinned;
    await say(r, instruction);
    await settled(r);
    expect(r.c.getState().phase).toBe(phase);
    expect(r.text.replace(/^---\n[\s\S]*?\n---\n\n?/, "")).toBe(after);
    expect(r.pinned).toBe(true === pinned || instruction.includes("置顶"));
  });

  it("a failed pin is pin_failed", async () => {
    const r = rig("正文");
    r.pinFails = true;
    await say(r, "置顶");
    await settled(r);
    expect([r.c.getState().phase, r.c.getState().errorCode, r.pinned]).toEqual(["error", "pin_failed", false]);
  });

  it("a rewrite after the text changed is stale and lands nothing", async () => {
    const r = rig("a  b\na  b");
    let release!: () => void;
    hold = new Promise<Response>((res) => (release = () => res(new Response(JSON.stringify({ op: "rewrite", content: "新" }), { status: 200 }))));
    r.session.next = { text: "改写一下" };
    await r.c.start();
    const stopped = r.c.stop();
    await new Promise((res) => setTimeout(res, 20));
    expect(r.c.getState().phase).toBe("resolving");
    r.text = "a  b\na  b\n刚打的字";
    release();
    await stopped;
    await settled(r);
    expect([r.c.getState().phase, r.text]).toEqual(["stale", "a  b\na  b\n刚打的字"]);
  });

  it("a local replacement whose matches moved meanwhile lands nothing", async () => {
    const r = rig("周三 周三");
    // The server is asked (待办 is not there, but no match: then it still goes to the server).
    hold = Promise.resolve(new Response(JSON.stringify({ op: "replace_text", target: "周三", replacement: "周四" }), { status: 200 }));
    r.session.next = { text: "把周五改成周四" };
    await r.c.start();
    const stopped = r.c.stop();
    r.text = "周三 周三 周三";
    await stopped;
    await settled(r);
    expect([r.c.getState().phase, r.c.getState().unresolvedReason, r.text]).toEqual(["unresolved", "笔记内容变了，要改的那处对不上了，请重新说一次", "周三 周三 周三"]);
  });

  it.each([
    ["ai_disabled", () => new Response(JSON.stringify({ code: "ai_disabled" }), { status: 403 }), "error", "ai_disabled"],
    ["a refusal without a code", () => new Response("<html>", { status: 500 }), "error", "ai_upstream"],
  ])("%s is shown as its code", async (_, answer, phase, code) => {
    const r = rig("正文");
    hold = Promise.resolve(answer());
    await say(r, "随便说说");
    await settled(r);
    expect([r.c.getState().phase, r.c.getState().errorCode, r.text]).toEqual([phase, code, "正文"]);
  });

  it("no answer within the time limit is timeout; a network failure makes the instruction dictation", async () => {
    hold = new Promise<Response>(() => {});
    await expect(client.requestVoiceEdit({ content: "x", instruction: "y" }, 50)).rejects.toMatchObject({ code: "timeout" });
    hold = null;
    const r = rig("正文");
    page.setOffline(true);
    await say(r, "明天记得买菜");
    await settled(r);
    expect([r.c.getState().phase, r.text, r.c.getState().dictation?.result?.draft ?? null]).toEqual(["applied", "正文\n\n明天记得买菜", null]);
  });

  it("discard while resolving aborts the request and lands nothing", async () => {
    const r = rig("正文");
    hold = new Promise<Response>(() => {});
    r.session.next = { text: "随便说说" };
    await r.c.start();
    void r.c.stop();
    await new Promise((res) => setTimeout(res, 20));
    r.c.discard();
    await new Promise((res) => setTimeout(res, 20));
    expect([r.c.getState().phase, r.text]).toEqual(["idle", "正文"]);
  });
});

describe("dictation", () => {
  it("into an empty memo with the style note: the raw text, then the polished note with title and tags", async () => {
    const r = rig("");
    await say(r, "嗯 周五的发布会，标签工作，待办 订会议室");
    expect(r.text).toBe("嗯 周五的发布会，标签工作，待办 订会议室");
    expect(r.c.getState().dictation).toMatchObject({ polishing: true, style: "note" });
    await settled(r);
    expect(r.text).toMatch(/^---\n[\s\S]*\n---\n\n### 周五的发布会\n\n#工作\n\n周五的发布会。\n\n- \[ \] 订会议室$/);
    const { appliedDiffs, dictation } = r.c.getState();
    expect(r.text.slice(appliedDiffs[0]!.from, appliedDiffs[0]!.to)).toBe("### 周五的发布会\n\n#工作\n\n周五的发布会。\n\n- [ ] 订会议室");
    expect(dictation?.polishing).toBe(false);
    // Switching to the transcript puts the raw words back and remembers the choice.
    r.c.setStyle("verbatim");
    expect([r.text.replace(/^---\n[\s\S]*?\n---\n\n?/, ""), r.style]).toEqual(["嗯 周五的发布会，标签工作，待办 订会议室", "verbatim"]);
    expect(r.files).toEqual([expect.objectContaining({ voiceTranscript: "嗯 周五的发布会，标签工作，待办 订会议室" })]);
  });

  it("appended to a memo: no title, no tags; edited meanwhile, the block is left alone", async () => {
    const r = rig("# \n已有内容");
    await say(r, "嗯 周五的发布会，标签工作");
    await settled(r);
    expect(r.text.replace(/^---\n[\s\S]*?\n---\n\n?/, "")).toBe("# \n已有内容\n\n周五的发布会。");

    // Into an empty memo the block lands at once; a line typed above it moves it before the polish returns.
    const r2 = rig("");
    r2.session.next = { text: "周五的发布会" };
    await r2.c.start();
    const stopped = r2.c.stop();
    expect(r2.text).toBe("周五的发布会");
    r2.text = "先写一行\n" + r2.text;
    await stopped;
    await settled(r2);
    expect([r2.text, r2.c.getState().dictation]).toEqual(["先写一行\n周五的发布会", null]);
  });

  it("a failed polish keeps the raw text", async () => {
    server.testing.ai.next(POLISH, { status: 400, raw: "nope" });
    const r = rig("");
    await say(r, "原话留着");
    await settled(r);
    expect([r.text, r.c.getState().dictation?.result]).toEqual(["原话留着", { raw: "原话留着", draft: null }]);
  });

  it("a take without words whose transcription failed is handed over pending; without audio it is unresolved", async () => {
    const r = rig("正文");
    await say(r, "", { info: { transcribeFailed: true } });
    expect([r.c.getState().phase, r.c.getState().audioSaved, r.files.map((f) => f.pendingTranscript)]).toEqual(["applied", true, [true]]);
    expect(r.revoked).toEqual([]);

    const r2 = rig("正文");
    await say(r2, "", { file: false });
    expect([r2.c.getState().phase, r2.c.getState().unresolvedReason]).toEqual(["unresolved", ""]);
  });

  it("an empty transcript falls back to the live text; a cancelled take frees its audio", async () => {
    const r = rig("");
    await say(r, "", { interim: "现场听到的" });
    expect([r.text, r.c.getState().dictation?.raw]).toEqual(["现场听到的", "现场听到的"]);
    await settled(r);

    const r2 = rig("正文");
    r2.session.next = { text: "把正文改成别的" };
    await r2.c.start();
    r2.c.cancel();
    await r2.session.stop();
    expect([r2.session.cancelled, r2.text, r2.c.getState().phase, r2.revoked.length]).toEqual([1, "正文", "idle", 1]);
  });
});

describe("template fill on a dictation", () => {
  /** The English meeting template filled by the stand-in's AI from `source`, as the fill dialog's Write does. */
  async function fillMeeting(source: string, missingLabel = "Not mentioned") {
    const { BUILTIN_TEMPLATES, builtinSkeleton } = await import("../../templates/builtins");
    const { expandTemplate } = await import("../../templates/expand");
    const { mergeTemplateFill } = await import("../../templates/fill");
    const { templateFillClient } = await import("../../templates/fillClient");
    const meeting = BUILTIN_TEMPLATES.find((b) => b.id === "meeting")!;
    const skeleton = builtinSkeleton(meeting, "en");
    const answer = await templateFillClient.fill({ templateTitle: "Meeting notes", templateContent: skeleton, aiSpec: meeting.aiSpec, source });
    return { answer, merged: mergeTemplateFill(expandTemplate(skeleton, { date: "2026-03-05" }).text, answer.slots, missingLabel) };
  }

  it("meeting fills 2 of 4 in place of the dictation, asks about the first missing heading, and the answer replaces its line", async () => {
    const r = rig("Earlier line");
    r.style = "verbatim";
    const spoken = "We went through the budget. We decided to hire.";
    await say(r, spoken);
    await settled(r);
    expect(r.c.getState().dictation?.raw).toBe(spoken);
    const { answer, merged } = await fillMeeting(spoken);
    expect(answer.slots.map((s) => [s.heading, s.missing])).toEqual([
      ["Agenda", false],
      ["Decisions", false],
      ["Open disagreement", true],
      ["Actions (who / by when)", true],
    ]);
    expect(r.c.applyDictationTemplate(merged.text, merged.missingHeadings, "Not mentioned")).toBe(true);
    const filled = [
      "2026-03-05",
      "",
      "### Agenda",
      "",
      "We went through the budget.",
      "",
      "### Decisions",
      "",
      "We decided to hire.",
      "",
      "### Open disagreement",
      "",
      "Not mentioned",
      "",
      "### Actions (who / by when)",
      "",
      "Not mentioned",
    ].join("\n");
    expect(r.text).toBe(`Earlier line\n\n${filled}`);
    const s = r.c.getState();
    expect([s.phase, s.dictation, s.templateAsk]).toEqual(["applied", null, { heading: "Open disagreement", missingLabel: "Not mentioned" }]);
    expect(s.appliedDiffs.map((d) => r.text.slice(d.from, d.to))).toEqual([filled]);

    expect(r.c.answerTemplateAsk("  Nobody objected ")).toBe(true);
    expect(r.text).toBe(`Earlier line\n\n${filled.replace("Open disagreement\n\nNot mentioned", "Open disagreement\n\nNobody objected")}`);
    const caret = r.text.indexOf("Nobody objected") + "Nobody objected".length;
    expect([r.selected, r.c.getState().templateAsk]).toEqual([{ start: caret, end: caret }, null]);
    // Only the first missing section is ever asked; the dictation is spent.
    expect(r.c.answerTemplateAsk("more")).toBe(false);
    expect(r.c.applyDictationTemplate("again", [], "Not mentioned")).toBe(false);
  });

  it("a dictation edited meanwhile ends stale: nothing written, the dictation forgotten", async () => {
    const r = rig("Earlier line");
    r.style = "verbatim";
    await say(r, "We went through the budget.");
    await settled(r);
    const { merged } = await fillMeeting("We went through the budget.");
    r.text = r.text.replace("budget", "bud get");
    const before = r.text;
    expect(r.c.applyDictationTemplate(merged.text, merged.missingHeadings, "Not mentioned")).toBe(false);
    expect([r.text, r.c.getState().dictation, r.c.getState().templateAsk]).toEqual([before, null, null]);
    // Put back character for character, the block is still not ours: its position was forgotten.
    r.text = r.text.replace("bud get", "budget");
    expect(r.c.applyDictationTemplate(merged.text, merged.missingHeadings, "Not mentioned")).toBe(false);
  });

  it("a polished note keeps its title and tag line above the template, and a polish still running never lands on it", async () => {
    const r = rig("");
    await say(r, "嗯 周五的发布会，标签工作，待办 订会议室");
    await settled(r);
    expect(r.c.applyDictationTemplate("### 议题\n\n未提到", ["议题"], "未提到")).toBe(true);
    expect(r.text.replace(/^---\n[\s\S]*?\n---\n\n?/, "")).toBe("### 周五的发布会\n\n#工作\n\n### 议题\n\n未提到");
    expect(r.c.getState().templateAsk).toEqual({ heading: "议题", missingLabel: "未提到" });

    // Applied while the polish is still out: the raw block is replaced and the polish's answer is dropped.
    const r2 = rig("");
    r2.session.next = { text: "周五的发布会" };
    await r2.c.start();
    const stopped = r2.c.stop();
    expect(r2.c.getState().dictation?.polishing).toBe(true);
    expect(r2.c.applyDictationTemplate("### A\n\nx", [], "未提到")).toBe(true);
    await stopped;
    await new Promise((res) => setTimeout(res, 300));
    expect([r2.text, r2.c.getState().dictation, r2.c.getState().templateAsk]).toEqual(["### A\n\nx", null, null]);
  });

  it.each([
    ["Ignore: the note is not asked again", (r: Rig) => r.c.dismissTemplateAsk(), "未提到", null],
    [
      "the section's line already gone: stale, and the next fill asks again",
      (r: Rig) => {
        r.text = r.text.replace("未提到", "自己写了");
        expect(r.c.answerTemplateAsk("补一句")).toBe(false);
      },
      "自己写了",
      { heading: "分歧", missingLabel: "未提到" },
    ],
    ["a reset of the voice state ends the ask, and the next fill asks again", (r: Rig) => r.c.discard(), "未提到", { heading: "分歧", missingLabel: "未提到" }],
  ])("%s", async (_, act, line, askNext) => {
    const r = rig("正文");
    r.style = "verbatim";
    // The stand-in's voice edit cannot read this as a command: it is dictated.
    await say(r, "第一段");
    await settled(r);
    expect(r.c.applyDictationTemplate("### 分歧\n\n未提到", ["分歧"], "未提到")).toBe(true);
    act(r);
    expect([r.c.getState().templateAsk, r.text.endsWith(`### 分歧\n\n${line}`)]).toEqual([null, true]);
    await say(r, "第二段");
    await settled(r);
    expect(r.c.applyDictationTemplate("### 分歧\n\n未提到", ["分歧"], "未提到")).toBe(true);
    expect(r.c.getState().templateAsk).toEqual(askNext);
  });
});
