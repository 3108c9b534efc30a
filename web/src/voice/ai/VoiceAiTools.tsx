// The AI tools of a voice memo or a clipped article: summary and mind map sheets, their requests (aborted
// when a sheet closes or the host unmounts), and the write-back of each result as the memo's cache line.
// One provider serves every entry of a view, so they share the sheets.

import { createContext, useCallback, useContext, useEffect, useRef, useState, type JSX, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Memo } from "@quorvale/proto";
import { API_BASE_URL, fetchWithAuth } from "../../api";
import { linkClipServiceClient } from "../../api/services/linkClip";
import { copyText } from "../../render/CodeBlock";
import { toast } from "../../frame/toast";
import { Dialog } from "../../frame/layout/Dialog";
import { getMemoSource } from "../../store";
import { useUpdateMemo } from "../../memo/queries";
import { AIGeneratedNotice } from "../../ai/AIGeneratedNotice";
import { voiceSummaryPlainText, type MindMap, type VoiceSummary } from "../../format";
import { VoiceSummaryContent } from "../summary/VoiceSummaryCard";
import { cachedVoiceAi, transcriptBody } from "../voiceNote";
import { MindmapView } from "./MindmapView";
import { tidyErrorText, tidyNoteText } from "./tidy";
import { composeVoicePolishDraft, renderVoicePolishDraft, type PolishDraft } from "../polish";
import { ServerMarkdown } from "../../render/ServerMarkdown";
import { useCreateMemo } from "../../memo/queries";
import { AuthContext } from "../../api/session/AuthProvider";
import { visibilityOf } from "../../frame/workspace/composeMemo";
import { create } from "@bufbuild/protobuf";
import { MemoSchema } from "@quorvale/proto";
import {
  applyVoiceAiResult,
  clipContentHash,
  parseMindmapAnswer,
  parseSummaryAnswer,
  requestVoiceAi,
  summaryInputState,
  voiceAiErrorKeys,
  type VoiceAiKind,
  type VoiceAiTransport,
} from "./voiceAi";

type Status = "loading" | "ready" | "error" | "too-short" | "empty";

interface SheetState<T> {
  open: boolean;
  memo: Memo | null;
  status: Status;
  result: T | null;
  error: [string, string | null] | null;
  /** The last run was forced (a retry forces again). */
  forced: boolean;
}

const closed = <T,>(): SheetState<T> => ({ open: false, memo: null, status: "loading", result: null, error: null, forced: false });

export interface ClipAiRequest {
  memoName: string;
  expectedContentHash: string;
  requestId: string;
  regenerate: boolean;
}

export interface VoiceAiOptions {
  /** Clipped articles: the link-clip service's generators instead of the voice endpoints. */
  clip?: {
    summary: (req: ClipAiRequest, signal: AbortSignal) => Promise<VoiceSummary>;
    mindmap: (req: ClipAiRequest, signal: AbortSignal) => Promise<MindMap>;
  };
  /** The memo's text as the host has it (an open editor); else the memo's own. */
  getContent?: (memo: Memo) => string;
  /** Opens a memo the tools made (the tidied note); by default its pane in the workspace. */
  openMemo?: (name: string) => void;
  /** Applies a change to the memo's text where the host keeps it; else the local-first memo update. */
  applyContent?: (memo: Memo, change: (text: string) => string) => Promise<void>;
  transport?: VoiceAiTransport;
}

export interface TidyState {
  open: boolean;
  memo: Memo | null;
  status: "loading" | "ready" | "error";
  content: string;
  draft: PolishDraft | null;
  error: string | null;
  creating: boolean;
}

const tidyClosed: TidyState = { open: false, memo: null, status: "loading", content: "", draft: null, error: null, creating: false };

export interface VoiceAiTools {
  tidy: TidyState;
  openTidy: (memo: Memo) => void;
  closeTidy: () => void;
  createTidyNote: () => Promise<void>;
  summary: SheetState<VoiceSummary>;
  mindmap: SheetState<MindMap>;
  openSummary: (memo: Memo, regenerate?: boolean) => void;
  openMindmap: (memo: Memo, regenerate?: boolean) => void;
  close: (kind: VoiceAiKind) => void;
  hasClip: boolean;
}

const defaultTransport: VoiceAiTransport = {
  post: (path, body, signal) =>
    fetchWithAuth(`${API_BASE_URL}/api/v1/ai${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body), signal }),
};

export const clipGenerators: NonNullable<VoiceAiOptions["clip"]> = {
  summary: async (req, signal) => parseSummaryAnswer(await linkClipServiceClient.generateClipSummary(req, { signal })),
  mindmap: async (req, signal) => parseMindmapAnswer(await linkClipServiceClient.generateClipMindmap(req, { signal })),
};

const newRequestId = () => (typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`);

export function useVoiceAiTools(options: VoiceAiOptions = {}): VoiceAiTools {
  const { t } = useTranslation();
  const update = useUpdateMemo();
  const opts = useRef(options);
  opts.current = options;
  const [summary, setSummary] = useState<SheetState<VoiceSummary>>(closed);
  const [mindmap, setMindmap] = useState<SheetState<MindMap>>(closed);
  const runs = useRef<Record<VoiceAiKind | "tidy", AbortController | null>>({ summary: null, mindmap: null, tidy: null });
  const [tidy, setTidy] = useState<TidyState>(tidyClosed);
  const createMemo = useCreateMemo();
  const auth = useContext(AuthContext);
  const visibility = visibilityOf((auth?.userGeneralSetting as { memoVisibility?: string } | undefined)?.memoVisibility);
  const requestIds = useRef(new Map<string, string>());

  useEffect(
    () => () => {
      runs.current.summary?.abort();
      runs.current.mindmap?.abort();
      runs.current.tidy?.abort();
    },
    [],
  );

  const openTidy = useCallback(
    (memo: Memo) => {
      runs.current.tidy?.abort();
      const ctl = new AbortController();
      runs.current.tidy = ctl;
      const content = transcriptBody(opts.current.getContent?.(memo) ?? memo.content);
      setTidy({ ...tidyClosed, open: true, memo, content });
      composeVoicePolishDraft(content, ctl.signal).then(
        (r) => {
          if (ctl.signal.aborted) return;
          setTidy((s) => (r.draft ? { ...s, status: "ready", draft: r.draft } : { ...s, status: "error", error: t("voice-ai.tidy-failed") }));
        },
        (e: unknown) => {
          if (ctl.signal.aborted) return;
          setTidy((s) => ({ ...s, status: "error", error: tidyErrorText(t, e) }));
        },
      );
    },
    [t],
  );
  const closeTidy = useCallback(() => {
    runs.current.tidy?.abort();
    runs.current.tidy = null;
    setTidy(tidyClosed);
  }, []);
  const tidyRef = useRef(tidy);
  tidyRef.current = tidy;
  const createTidyNote = useCallback(async () => {
    const s = tidyRef.current;
    if (!s.memo || !s.draft || s.status !== "ready" || s.creating) return;
    setTidy((x) => ({ ...x, creating: true }));
    const seconds = Number(s.memo.createTime?.seconds ?? 0);
    const when = seconds ? new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" }).format(new Date(seconds * 1000)) : "";
    const content = tidyNoteText(renderVoicePolishDraft(s.draft), s.memo.name, t("voice-ai.source-link"), when);
    try {
      const made = await createMemo.mutateAsync(create(MemoSchema, { content, visibility }));
      setTidy(tidyClosed);
      window.dispatchEvent(new CustomEvent("scroll-to-memo", { detail: made.name }));
      if (opts.current.openMemo) opts.current.openMemo(made.name);
      else if (window.innerWidth < 768) window.dispatchEvent(new CustomEvent("open-mobile-editor", { detail: { name: made.name, memo: made } }));
      else window.location.hash = `#/?memo=${made.name.replace(/^memos\//, "")}`;
      toast.success(t("voice-ai.create-note-done"));
    } catch (e) {
      console.error("[voice-ai] tidied note not created:", e);
      setTidy((x) => ({ ...x, creating: false }));
      toast.error(t("voice-ai.create-note-failed"));
    }
  }, [createMemo, t, visibility]);

  // The result lands on the memo's text as it is when it is written: an edit made meanwhile stays.
  const writeBack = useCallback(
    async (memo: Memo, kind: VoiceAiKind, result: VoiceSummary | MindMap) => {
      const change = (text: string) => applyVoiceAiResult(text, kind, result);
      try {
        if (opts.current.applyContent) await opts.current.applyContent(memo, change);
        else {
          const fresh = await getMemoSource(memo.name);
          const next = change(fresh.content);
          if (next !== fresh.content) await update.mutateAsync({ update: { name: memo.name, content: next }, updateMask: ["content"] });
        }
      } catch (e) {
        console.error("[voice-ai] cache not written:", e);
        toast.error(t("voice-ai.cache-save-failed"));
      }
    },
    [t, update],
  );

  const run = useCallback(
    <T extends VoiceSummary | MindMap>(kind: VoiceAiKind, memo: Memo, regenerate: boolean, set: (fn: (s: SheetState<T>) => SheetState<T>) => void) => {
      runs.current[kind]?.abort();
      runs.current[kind] = null;
      const o = opts.current;
      const content = o.getContent?.(memo) ?? memo.content;
      const cached = cachedVoiceAi(content)[kind] as T | null;
      const base = { open: true, memo, result: null, error: null, forced: regenerate } as const;
      if (cached && !regenerate) {
        set(() => ({ ...base, status: "ready", result: cached }));
        return;
      }
      if (!o.clip) {
        const state = summaryInputState(transcriptBody(content));
        if (state === "empty") {
          set(() => ({ ...base, status: "empty" }));
          return;
        }
        if (state === "too-short" && kind === "summary") {
          toast(t("voice-ai.summary-too-short"));
          set(() => ({ ...base, status: "too-short" }));
          return;
        }
      }
      const ctl = new AbortController();
      runs.current[kind] = ctl;
      set((s) => ({ ...base, status: "loading", result: s.memo?.name === memo.name ? s.result : null }));
      let job: Promise<VoiceSummary | MindMap>;
      if (o.clip) {
        const hash = clipContentHash(content);
        const key = `${kind}|${memo.name}|${hash}`;
        let id = requestIds.current.get(key);
        if (!id || regenerate) requestIds.current.set(key, (id = newRequestId()));
        const req = { memoName: memo.name, expectedContentHash: hash, requestId: id, regenerate };
        job = kind === "summary" ? o.clip.summary(req, ctl.signal) : o.clip.mindmap(req, ctl.signal);
      } else {
        job = requestVoiceAi(o.transport ?? defaultTransport, kind, transcriptBody(content), ctl.signal);
      }
      job.then(
        (result) => {
          if (ctl.signal.aborted) return;
          runs.current[kind] = null;
          set((s) => ({ ...s, status: "ready", result: result as T, error: null }));
          void writeBack(memo, kind, result);
        },
        (e: unknown) => {
          if (ctl.signal.aborted) return;
          runs.current[kind] = null;
          set((s) => ({ ...s, status: "error", error: voiceAiErrorKeys(kind, e) }));
        },
      );
    },
    [t, writeBack],
  );

  const openSummary = useCallback((memo: Memo, regenerate = false) => run<VoiceSummary>("summary", memo, regenerate, setSummary), [run]);
  const openMindmap = useCallback((memo: Memo, regenerate = false) => run<MindMap>("mindmap", memo, regenerate, setMindmap), [run]);
  const close = useCallback((kind: VoiceAiKind) => {
    runs.current[kind]?.abort();
    runs.current[kind] = null;
    // A result stays with its memo (the voice note's pages show it until the memo's text has it).
    const shut = <T,>(s: SheetState<T>): SheetState<T> => (s.status === "ready" ? { ...s, open: false } : closed<T>());
    if (kind === "summary") setSummary(shut);
    else setMindmap(shut);
  }, []);

  return { tidy, openTidy, closeTidy, createTidyNote, summary, mindmap, openSummary, openMindmap, close, hasClip: !!options.clip };
}

const VoiceAiToolsContext = createContext<VoiceAiTools | null>(null);

/** Shares one set of sheets between every entry inside it. */
export function VoiceAiToolsProvider({ children, options }: { children: ReactNode; options?: VoiceAiOptions }): JSX.Element {
  const tools = useVoiceAiTools(options);
  return (
    <VoiceAiToolsContext.Provider value={tools}>
      {children}
      <VoiceAiSheets tools={tools} />
    </VoiceAiToolsContext.Provider>
  );
}

export const useEnclosingVoiceAiTools = () => useContext(VoiceAiToolsContext);

function ErrorText({ keys }: { keys: [string, string | null] }) {
  const { t } = useTranslation();
  return (
    <p className="voice-ai-error text-sm" data-testid="voice-ai-error">
      {keys[1] ? `${t(keys[0])} · ${t(keys[1])}` : t(keys[0])}
    </p>
  );
}

function SheetFrame({ title, testId, onClose, children, actions }: { title: string; testId: string; onClose: () => void; children: ReactNode; actions?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Dialog open onClose={onClose} closeOnEscape width={560} labelledBy={`${testId}-title`} testId={testId}>
      <div className="flex items-center gap-2 border-b border-border px-4 py-2">
        <h2 id={`${testId}-title`} className="flex-1 text-sm font-semibold">
          {title}
        </h2>
        {actions}
        <button type="button" className="rounded px-2 py-1 text-sm hover:bg-secondary" aria-label={t("voice-ai.close")} onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="min-h-32 flex-1 overflow-auto px-4 py-3">{children}</div>
    </Dialog>
  );
}

const button = "rounded-md px-2 py-1 text-sm hover:bg-secondary disabled:opacity-50";

function SummarySheet({ tools }: { tools: VoiceAiTools }) {
  const { t } = useTranslation();
  const s = tools.summary;
  if (!s.open || !s.memo) return null;
  const memo = s.memo;
  const copy = async () => {
    if (!s.result) return;
    const labels = { overview: t("voice-ai.summary-overview"), points: t("voice-ai.summary-points"), keyFacts: t("voice-ai.summary-key-facts"), note: t("voice-ai.summary-note") };
    const body = voiceSummaryPlainText(s.result, labels);
    await copyText(`${t("voice-ai.summary")}\n${t("voice-ai.summary-headline")}: ${body}`);
    toast.success(t("voice-ai.summary-copied"));
  };
  return (
    <SheetFrame
      title={t("voice-ai.summary")}
      testId="voice-ai-summary-sheet"
      onClose={() => tools.close("summary")}
      actions={
        <>
          <button type="button" className={button} disabled={s.status === "loading" || s.status === "too-short" || s.status === "empty"} onClick={() => tools.openSummary(memo, true)}>
            {t("voice-ai.summary-regenerate")}
          </button>
          <button type="button" className={button} disabled={!s.result || s.status === "loading"} onClick={() => void copy()}>
            {t("voice-ai.summary-copy")}
          </button>
        </>
      }
    >
      {s.status === "loading" && <p className="text-sm text-muted-foreground" data-testid="voice-ai-running">{t("voice-ai.summary-running")}</p>}
      {s.status === "too-short" && <p className="text-sm" data-testid="voice-ai-too-short">{t("voice-ai.summary-too-short")}</p>}
      {s.status === "empty" && <ErrorText keys={["voice-ai.summary-empty", "voice-ai.summary-empty-desc"]} />}
      {s.status === "error" && s.error && (
        <div className="flex flex-col items-start gap-2">
          <ErrorText keys={s.error} />
          <button type="button" className={button} onClick={() => tools.openSummary(memo, s.forced)}>
            {t("common.retry")}
          </button>
        </div>
      )}
      {s.status === "ready" && s.result && (
        <>
          <VoiceSummaryContent summary={s.result} variant="sheet" />
          <AIGeneratedNotice className="mt-3" />
        </>
      )}
    </SheetFrame>
  );
}

function MindmapSheet({ tools }: { tools: VoiceAiTools }) {
  const { t } = useTranslation();
  const s = tools.mindmap;
  if (!s.open || !s.memo) return null;
  const memo = s.memo;
  return (
    <SheetFrame title={t("voice-ai.mindmap")} testId="voice-ai-mindmap-sheet" onClose={() => tools.close("mindmap")}>
      {s.status === "loading" && <p className="text-sm text-muted-foreground" data-testid="voice-ai-running">{t("voice-ai.mindmap-running")}</p>}
      {s.status === "empty" && <ErrorText keys={["voice-ai.mindmap-empty", "voice-ai.mindmap-empty-desc"]} />}
      {s.status === "error" && s.error && (
        <div className="flex flex-col items-start gap-2">
          <ErrorText keys={s.error} />
          <button type="button" className={button} onClick={() => tools.openMindmap(memo, s.forced)}>
            {t("common.retry")}
          </button>
        </div>
      )}
      {s.status === "ready" && s.result && <MindmapView map={s.result} onRegenerate={() => tools.openMindmap(memo, true)} />}
    </SheetFrame>
  );
}

function TidySheet({ tools }: { tools: VoiceAiTools }) {
  const { t } = useTranslation();
  const s = tools.tidy;
  if (!s.open || !s.memo) return null;
  const memo = s.memo;
  const d = s.draft;
  const body = d ? [d.note.trim(), d.todos.filter((x) => x.trim()).map((x) => `- [ ] ${x.trim()}`).join("\n")].filter(Boolean).join("\n\n") : "";
  return (
    <SheetFrame title={t("voice-ai.sheet-title")} testId="voice-ai-tidy-sheet" onClose={tools.closeTidy}>
      {s.status === "loading" && <p className="text-sm text-muted-foreground" data-testid="voice-ai-running">{t("voice-ai.tidy-running")}</p>}
      {s.status === "error" && (
        <div className="flex flex-col items-start gap-2">
          <p className="voice-ai-error text-sm" data-testid="voice-ai-error">{s.error ?? t("voice-ai.tidy-failed")}</p>
          <button type="button" className={button} onClick={() => tools.openTidy(memo)}>
            {t("common.retry")}
          </button>
        </div>
      )}
      {s.status === "ready" && d && (
        <div className="flex flex-col gap-2" data-testid="voice-ai-tidy-draft">
          {d.title.trim() && <h3 className="text-base font-semibold">{d.title.trim()}</h3>}
          {d.tags.length > 0 && (
            <div className="flex flex-wrap gap-1">
              {d.tags.map((tag) => (
                <span key={tag} className="rounded-full bg-secondary px-2 py-0.5 text-xs">{`#${tag}`}</span>
              ))}
            </div>
          )}
          {body && <ServerMarkdown text={body} />}
        </div>
      )}
      <div className="mt-3 flex justify-end gap-2">
        <button type="button" className={button} onClick={tools.closeTidy}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          className="rounded-md bg-[var(--primary,#6366f1)] px-3 py-1 text-sm text-white disabled:opacity-50"
          disabled={s.status !== "ready" || !d || s.creating}
          onClick={() => void tools.createTidyNote()}
        >
          {t("voice-ai.create-note")}
        </button>
      </div>
    </SheetFrame>
  );
}

export function VoiceAiSheets({ tools }: { tools: VoiceAiTools }): JSX.Element {
  return (
    <>
      <TidySheet tools={tools} />
      <SummarySheet tools={tools} />
      <MindmapSheet tools={tools} />
    </>
  );
}

/** The small AI button of a memo with a recording, and its menu. */
export function VoiceAiEntry({ memo, options }: { memo: Memo; options?: VoiceAiOptions }): JSX.Element {
  const shared = useEnclosingVoiceAiTools();
  return shared ? <EntryMenu memo={memo} tools={shared} /> : <OwnEntry memo={memo} options={options} />;
}

function OwnEntry({ memo, options }: { memo: Memo; options?: VoiceAiOptions }) {
  const tools = useVoiceAiTools(options);
  return (
    <>
      <EntryMenu memo={memo} tools={tools} />
      <VoiceAiSheets tools={tools} />
    </>
  );
}

function EntryMenu({ memo, tools }: { memo: Memo; tools: VoiceAiTools }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => !ref.current?.contains(e.target as Node) && setOpen(false);
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);
  const item = (label: string, onSelect: (() => void) | null, testId: string) => (
    <button
      type="button"
      role="menuitem"
      data-testid={testId}
      disabled={!onSelect}
      className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-secondary disabled:opacity-40"
      onClick={() => {
        setOpen(false);
        onSelect?.();
      }}
    >
      {label}
    </button>
  );
  return (
    <div ref={ref} className="voice-ai-entry relative inline-block">
      <button
        type="button"
        data-testid="voice-ai-entry"
        aria-haspopup="menu"
        aria-expanded={open}
        className="rounded-full px-2 py-0.5 text-xs text-muted-foreground hover:bg-secondary"
        onClick={() => setOpen((v) => !v)}
      >
        ✦ {t("voice-ai.entry")}
      </button>
      {open && (
        <div role="menu" className="absolute left-0 top-full z-40 mt-1 min-w-40 rounded-md border border-border bg-popover p-1 shadow-lg">
          {item(t("voice-ai.tidy"), () => tools.openTidy(memo), "voice-ai-tidy")}
          {item(t("voice-ai.summary"), () => tools.openSummary(memo), "voice-ai-summary")}
          {item(t("voice-ai.mindmap"), () => tools.openMindmap(memo), "voice-ai-mindmap")}
        </div>
      )}
    </div>
  );
}
