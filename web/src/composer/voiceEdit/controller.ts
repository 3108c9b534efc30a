// A spoken command on the memo in the composer: record, turn the words into one edit (on the device for a
// plain replacement, else by the server), apply it to the current text and show what changed. An empty memo,
// a long monologue or an instruction nobody could read is taken as dictation and appended, then tidied.
// Nothing lands on text that changed under a request.
import { markAiAssisted } from "../../format/frontmatter";
import type { RecordingFile, TranscriptInfo, VoiceRecordingOptions, VoiceRecordingState } from "../../voice/session";
import { renderVoicePolishDraft, voicePolishText, type PolishResult, type PolishStyle } from "../../voice/polish";
import { answerTemplateAskText, dictationBlock } from "../../templates/fill";
import { stripEmptyHeading } from "../save/fields";
import type { LocalFile } from "../state/types";
import { VoiceEditError } from "./client";
import { applyVoiceEditOp, diffOf, localReplacement, looseMatch, matchReason, REASON, replaceRanges, type InlineDiff, type TextRange, type VoiceEditOp } from "./ops";

export type VoiceEditPhase = "idle" | "recording" | "transcribing" | "resolving" | "applied" | "noop" | "stale" | "unresolved" | "error";

export interface DictationState {
  raw: string;
  result: PolishResult | null;
  polishing: boolean;
  style: PolishStyle;
}

/** After a template fill left sections empty: the one line asked for under the first of them. */
export interface TemplateAsk {
  heading: string;
  missingLabel: string;
}

export interface VoiceEditState {
  phase: VoiceEditPhase;
  op: VoiceEditOp | null;
  appliedDiffs: InlineDiff[];
  unresolvedReason: string;
  /** What was heard, for "Heard: …". */
  heard: string;
  errorCode: string | null;
  liveTranscript: string;
  dictation: DictationState | null;
  audioSaved: boolean;
  /** toggle_pin asked for the state the memo already had. */
  noopPinned: boolean | null;
  templateAsk: TemplateAsk | null;
}

export const IDLE_VOICE_EDIT: VoiceEditState = {
  phase: "idle",
  op: null,
  appliedDiffs: [],
  unresolvedReason: "",
  heard: "",
  errorCode: null,
  liveTranscript: "",
  dictation: null,
  audioSaved: false,
  noopPinned: null,
  templateAsk: null,
};

/** What the composer lends the command. */
export interface VoiceEditContext {
  getContent(): string;
  setContent(text: string): void;
  currentPinned(): boolean;
  /** Updates only the pinned flag; fails for an unsaved draft. */
  onTogglePin(pinned: boolean): Promise<void>;
  selectRange(range: TextRange): void;
  clearSelection(): void;
  noteKey: string;
  addLocalFile(file: LocalFile): void;
  ensureMicPermission?(): Promise<boolean>;
}

export interface SessionLike {
  options: VoiceRecordingOptions;
  start(): Promise<void>;
  stop(): Promise<RecordingFile | undefined>;
  cancel(): void;
  pause(): void;
  resume(): Promise<void>;
  canResume(): boolean;
  getState(): VoiceRecordingState;
}

export interface VoiceEditDeps {
  session: SessionLike;
  requestEdit(o: { content: string; instruction: string; signal: AbortSignal }): Promise<VoiceEditOp | null>;
  /** The transcript with its tidied draft (Part of voice polish); may fail. */
  polish(text: string, signal: AbortSignal): Promise<PolishResult>;
  readStyle(): PolishStyle;
  writeStyle(style: PolishStyle): void;
  revokeUrl(url: string): void;
}

const MAX_INSTRUCTION = 500;
const isAbort = (e: unknown) => e instanceof Error && e.name === "AbortError";

export class VoiceEditController {
  private s: VoiceEditState = IDLE_VOICE_EDIT;
  private listeners = new Set<() => void>();
  /** Raised by discard, cancel and every start: older asynchronous steps give up. */
  private seq = 0;
  private starting = false;
  private stopping: Promise<unknown> | null = null;
  private request: AbortController | null = null;
  private polishAbort: AbortController | null = null;
  private audio: RecordingFile | null = null;
  private handedOver = false;
  private delivered = false;
  private cancelled = false;
  /** The appended dictation block while it is still ours to replace. */
  private block: { start: number; text: string; standalone: boolean } | null = null;
  /** Notes whose user said Ignore to the template ask: not asked again while this controller lives. */
  private askIgnored = new Set<string>();

  constructor(
    private ctx: VoiceEditContext,
    private readonly d: VoiceEditDeps,
  ) {}

  setContext(ctx: VoiceEditContext): void {
    this.ctx = ctx;
  }

  getState = (): VoiceEditState => this.s;

  subscribe = (l: () => void): (() => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };

  private set(patch: Partial<VoiceEditState>): void {
    this.s = { ...this.s, ...patch };
    for (const l of [...this.listeners]) l();
  }

  async start(): Promise<void> {
    if (this.starting || this.s.phase === "recording") return;
    this.starting = true;
    try {
      if (this.ctx.ensureMicPermission && !(await this.ctx.ensureMicPermission())) return;
      if (this.stopping) await this.stopping.catch(() => undefined);
      this.discard();
      const seq = this.seq;
      this.cancelled = false;
      this.delivered = false;
      this.d.session.options = {
        onInterimText: (text) => {
          if (seq === this.seq) this.set({ liveTranscript: text });
        },
        onAudioFile: (file) => {
          if (seq !== this.seq || this.cancelled) {
            this.d.revokeUrl(file.previewUrl);
            return;
          }
          this.audio = file;
          this.handedOver = false;
        },
        onTranscript: (text, info) => void this.transcript(seq, text, info),
        onError: () => {
          if (seq !== this.seq) return;
          this.set({ phase: "error", errorCode: "record_failed" });
        },
      };
      this.set({ ...IDLE_VOICE_EDIT, phase: "recording" });
      await this.d.session.start();
    } finally {
      this.starting = false;
    }
  }

  async stop(): Promise<void> {
    if (this.s.phase !== "recording") return;
    const seq = this.seq;
    this.set({ phase: "transcribing" });
    const stopping = this.d.session.stop();
    this.stopping = stopping;
    try {
      await stopping;
    } finally {
      if (this.stopping === stopping) this.stopping = null;
    }
    if (seq === this.seq && !this.delivered && this.getState().phase === "transcribing") this.set({ phase: "unresolved", unresolvedReason: "" });
  }

  pause(): void {
    this.d.session.pause();
  }

  async resume(): Promise<void> {
    await this.d.session.resume();
  }

  /** Drops everything: a request or polish in flight, the state, the selection. */
  discard(): void {
    this.seq++;
    this.request?.abort();
    this.request = null;
    this.polishAbort?.abort();
    this.polishAbort = null;
    this.block = null;
    this.freeAudio();
    const wasIdle = this.s.phase === "idle" && this.s === IDLE_VOICE_EDIT;
    this.set(IDLE_VOICE_EDIT);
    if (!wasIdle) this.ctx.clearSelection();
  }

  /** Abandons a recording, then discards. */
  cancel(): void {
    this.cancelled = true;
    if (this.s.phase === "recording" || this.s.phase === "transcribing") this.d.session.cancel();
    this.discard();
  }

  private freeAudio(): void {
    if (this.audio && !this.handedOver) this.d.revokeUrl(this.audio.previewUrl);
    this.audio = null;
    this.handedOver = false;
  }

  private async transcript(seq: number, text: string, info: TranscriptInfo): Promise<void> {
    if (seq !== this.seq || this.cancelled) {
      this.freeAudio();
      return;
    }
    this.delivered = true;
    const spoken = text.trim() || this.s.liveTranscript.trim();
    if (!spoken) {
      if (info.transcribeFailed && this.audio) {
        this.ctx.addLocalFile({ file: this.audio.file, previewUrl: this.audio.previewUrl, pendingTranscript: true });
        this.handedOver = true;
        this.audio = null;
        this.set({ phase: "applied", audioSaved: true });
      } else this.set({ phase: "unresolved", unresolvedReason: "" });
      return;
    }
    this.set({ heard: spoken });
    try {
      await this.handle(seq, spoken);
    } finally {
      if (seq === this.seq) this.freeAudio();
    }
  }

  private async handle(seq: number, instruction: string): Promise<void> {
    const memo = this.ctx.getContent();
    if (!stripEmptyHeading(memo).trim() || [...instruction].length > MAX_INSTRUCTION) return this.dictate(seq, instruction, instruction);
    const local = localReplacement(instruction);
    if (local) {
      const m = looseMatch(memo, local.target);
      if (m.ok) return this.replace(local.target, local.replacement, m.ranges, { op: "replace_text", ...local });
      // Too many places to tell which one was meant: the server would not know better.
      if (m.error === "too_many_candidates") return this.unresolved(matchReason(m.error));
    }
    this.set({ phase: "resolving" });
    const abort = new AbortController();
    this.request = abort;
    let op: VoiceEditOp | null;
    try {
      op = await this.d.requestEdit({ content: memo, instruction, signal: abort.signal });
    } catch (e) {
      if (seq !== this.seq) return;
      this.request = null;
      if (isAbort(e)) return this.set({ phase: "idle" });
      const code = e instanceof VoiceEditError ? e.code : "ai_upstream";
      if (code === "network") return this.dictate(seq, instruction, instruction);
      return this.set({ phase: "error", errorCode: code });
    }
    if (seq !== this.seq) return;
    this.request = null;
    this.set({ op });
    if (!op) return this.unresolved(REASON.unsupported);
    switch (op.op) {
      case "unresolved":
        return this.dictate(seq, instruction, instruction);
      case "toggle_pin": {
        if (op.value === this.ctx.currentPinned()) return this.set({ phase: "noop", noopPinned: op.value });
        try {
          await this.ctx.onTogglePin(op.value);
        } catch {
          if (seq === this.seq) this.set({ phase: "error", errorCode: "pin_failed" });
          return;
        }
        if (seq === this.seq) this.set({ phase: "applied" });
        return;
      }
      case "rewrite": {
        if (this.ctx.getContent() !== memo) return this.set({ phase: "stale" });
        this.ctx.setContent(markAiAssisted(op.content).content);
        return this.set({ phase: "applied" });
      }
      case "replace_text": {
        const m = looseMatch(memo, op.target);
        if (!m.ok) return this.unresolved(matchReason(m.error));
        return this.replace(op.target, op.replacement, m.ranges, op);
      }
      case "dictate":
        if (!op.text.trim()) return this.unresolved(REASON.nothingHeard);
        return this.dictate(seq, op.text, instruction, op.todos ?? [], op.tags ?? []);
      default: {
        const current = this.ctx.getContent();
        const r = applyVoiceEditOp(current, op);
        if (!r.ok) return this.unresolved(r.reason);
        const marked = markAiAssisted(r.content);
        this.ctx.setContent(marked.content);
        const diff = diffOf(current, r.content);
        return this.set({ phase: "applied", appliedDiffs: diff ? [shift(diff, marked.delta)] : [] });
      }
    }
  }

  private unresolved(reason: string): void {
    this.set({ phase: "unresolved", unresolvedReason: reason });
  }

  /** Replaces the ranges found when the edit was resolved, only while they are still exactly the matches. */
  private replace(target: string, replacement: string, ranges: TextRange[], op: VoiceEditOp): void {
    const current = this.ctx.getContent();
    const now = looseMatch(current, target);
    if (!now.ok || !sameRanges(now.ranges, ranges)) return this.unresolved(REASON.moved);
    const r = replaceRanges(current, ranges, replacement);
    if (!r.ok) return this.unresolved(r.reason);
    const marked = markAiAssisted(r.content);
    this.ctx.setContent(marked.content);
    const diffs = r.diffs.map((d) => shift(d, marked.delta));
    this.ctx.selectRange({ start: diffs[0]!.from, end: diffs[0]!.to });
    this.set({ phase: "applied", op, appliedDiffs: diffs });
  }

  /** Appends spoken text as a block of its own, hands the recording over, then tidies the block. */
  private async dictate(seq: number, text: string, spoken: string, todos: string[] = [], tags: string[] = []): Promise<void> {
    const current = this.ctx.getContent();
    const standalone = !stripEmptyHeading(current).trim();
    const usedTags = standalone ? tags : [];
    const block = renderVoicePolishDraft({ title: "", note: text, tags: usedTags, todos });
    const joined = standalone ? block : `${current}${separator(current)}${block}`;
    const final = todos.length > 0 || usedTags.length > 0 ? markAiAssisted(joined).content : joined;
    this.ctx.setContent(final);
    const start = final.length - block.length;
    this.block = { start, text: block, standalone };
    if (this.audio) {
      this.ctx.addLocalFile({ file: this.audio.file, previewUrl: this.audio.previewUrl, voiceTranscript: spoken });
      this.handedOver = true;
    }
    const style = this.d.readStyle();
    this.set({
      phase: "applied",
      appliedDiffs: [{ from: start, to: final.length, removed: "" }],
      dictation: { raw: spoken, result: null, polishing: true, style },
    });
    this.polishAbort?.abort();
    const abort = new AbortController();
    this.polishAbort = abort;
    let result: PolishResult;
    try {
      result = await this.d.polish(spoken, abort.signal);
    } catch {
      result = { raw: spoken.trim(), draft: null };
    }
    if (seq !== this.seq || abort.signal.aborted || !this.s.dictation) return;
    this.polishAbort = null;
    this.set({ dictation: { ...this.s.dictation, result, polishing: false } });
    if (result.draft) this.renderBlock();
  }

  /** Switches the dictation between transcript and note, storing the choice. */
  setStyle(style: PolishStyle): void {
    this.d.writeStyle(style);
    if (!this.s.dictation) return;
    this.set({ dictation: { ...this.s.dictation, style } });
    if (this.s.dictation.result) this.renderBlock();
  }

  /** Puts the dictation's text for the current style in place of its block, while the block is still where it was. */
  private renderBlock(): void {
    const dict = this.s.dictation;
    const block = this.block;
    if (!dict?.result || !block) return;
    const current = this.ctx.getContent();
    if (current.slice(block.start, block.start + block.text.length) !== block.text) {
      this.block = null;
      this.set({ dictation: null });
      return;
    }
    const text = voicePolishText(dict.result, dict.style, block.standalone);
    const next = current.slice(0, block.start) + text + current.slice(block.start + block.text.length);
    const marked = dict.style === "verbatim" ? { content: next, delta: 0 } : markAiAssisted(next);
    if (marked.content !== current) this.ctx.setContent(marked.content);
    this.block = { start: block.start + marked.delta, text, standalone: block.standalone };
    const start = this.block.start;
    this.set({ appliedDiffs: [{ from: start, to: start + text.length, removed: "" }] });
  }

  /**
   * Puts a filled template in place of the dictation block, keeping a heading and tag line the dictation began
   * with. False, and nothing written, once the block is no longer exactly where it was appended.
   */
  applyDictationTemplate = (filled: string, missingHeadings: string[], missingLabel: string): boolean => {
    const block = this.block;
    if (!block) return false;
    const current = this.ctx.getContent();
    if (current.slice(block.start, block.start + block.text.length) !== block.text) {
      this.block = null;
      this.set({ dictation: null });
      return false;
    }
    const text = dictationBlock(block.text, filled);
    this.ctx.setContent(current.slice(0, block.start) + text + current.slice(block.start + block.text.length));
    // The dictation is settled: a polish still on its way must not land on the template.
    this.polishAbort?.abort();
    this.polishAbort = null;
    this.block = null;
    const ask = missingHeadings.length > 0 && !this.askIgnored.has(this.ctx.noteKey) ? { heading: missingHeadings[0]!, missingLabel } : null;
    this.set({
      phase: "applied",
      dictation: null,
      appliedDiffs: [{ from: block.start, to: block.start + text.length, removed: "" }],
      templateAsk: ask,
    });
    return true;
  };

  /** The one line for the asked section, in place of its "Not mentioned" line; the ask ends either way. */
  answerTemplateAsk = (answer: string): boolean => {
    const ask = this.s.templateAsk;
    if (!ask) return false;
    this.set({ templateAsk: null });
    const r = answerTemplateAskText(this.ctx.getContent(), ask.heading, ask.missingLabel, answer);
    if (!r) return false;
    this.ctx.setContent(r.text);
    this.ctx.selectRange({ start: r.caret, end: r.caret });
    return true;
  };

  dismissTemplateAsk = (): void => {
    this.askIgnored.add(this.ctx.noteKey);
    this.set({ templateAsk: null });
  };
}

function separator(text: string): string {
  if (text.endsWith("\n\n")) return "";
  return text.endsWith("\n") ? "\n" : "\n\n";
}

function shift(d: InlineDiff, by: number): InlineDiff {
  return { from: d.from + by, to: d.to + by, removed: d.removed };
}

function sameRanges(a: TextRange[], b: TextRange[]): boolean {
  return a.length === b.length && a.every((r, i) => r.start === b[i]!.start && r.end === b[i]!.end);
}
