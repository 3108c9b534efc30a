// Test page: the template picker, the save-as-template dialog and the AI fill button, signed in as the user
// the test names (its token in local storage), against the stand-in. "?mirror=1" plays the shell: the local
// mirror over a real SQLite file held by the test process, online or not as the test says.
import { QueryClientProvider } from "@tanstack/react-query";
import { createRoot, type Root } from "react-dom/client";
import "../../../src/styles/index.css";
import { AuthContext } from "../../../src/api/session/AuthProvider";
import { Toaster } from "../../../src/frame/toast";
import { initI18n, setLocale } from "../../../src/i18n";
import { configureStore, queryClient, setLocalDbFactory, setLocalStoreUser, type SqlValue } from "../../../src/store";
import { configureSync } from "../../../src/sync/env";
import { syncEnvironment } from "../../../src/sync/install";
import { syncTemplates } from "../../../src/sync/templates";
import { invalidateTemplateLists } from "../../../src/templates/queries";
import { seedFromTemplate } from "../../../src/templates/expand";
import { useTemplateGroups } from "../../../src/templates/groups";
import { SaveTemplateDialog } from "../../../src/templates/SaveTemplateDialog";
import { TemplateFillButton } from "../../../src/templates/TemplateFill";
import { TemplatePickerPanel } from "../../../src/templates/TemplatePicker";
import { TemplateAskStrip } from "../../../src/templates/TemplateFill";
import { useState, useSyncExternalStore } from "react";
import type { VoiceRecordingOptions } from "../../../src/voice/session";
import { useTranslation } from "react-i18next";
import { VoiceEditController } from "../../../src/composer/voiceEdit/controller";
import { voiceEditTray } from "../../../src/composer/voiceEdit/VoiceEditTray";
import type { VoiceEditHandle } from "../../../src/composer/voiceEdit/useVoiceEdit";

type Mount = { kind: "dictation"; text: string; spoken: string } | { kind: "picker"; date: string } | { kind: "save"; text: string; source?: "selection" | "note" } | { kind: "fill"; source: string };

declare global {
  interface Window {
    tpl: {
      mount(user: string, what: Mount): void;
      picked: ReturnType<typeof seedFromTemplate>[];
      backs: number;
      applied: { text: string; missing: string[]; label: string; filled: number }[];
      applyAnswer: boolean;
      online: boolean;
      /** The memo of a "dictation" mount, and a way to type into it. */
      memo: { text: string; caret: number | null };
      setMemo(text: string): void;
      locale(code: string): Promise<void>;
      /** One template sync for the user (the mirror only), then the lists read again. */
      sync(user: string): Promise<number>;
    };
  }
}

let root: Root | null = null;

const mirror = new URLSearchParams(location.search).get("mirror") === "1";
if (mirror) {
  const sql = async (op: "select" | "execute" | "batch", q: unknown, v?: SqlValue[]) => {
    while (typeof window.__sql !== "function") await new Promise((r) => setTimeout(r, 20));
    return window.__sql(op, q, v);
  };
  setLocalDbFactory(async () => ({
    select: (q, v) => sql("select", q, v) as never,
    execute: (q, v) => sql("execute", q, v) as never,
    batch: (st) => sql("batch", st) as never,
    close: async () => {},
  }));
  configureStore({ isShellWindow: () => true, isOnline: () => window.tpl.online, scheduleSync: () => {} });
  configureSync(syncEnvironment());
}

function Picker({ date }: { date: string }) {
  const { groups, notice } = useTemplateGroups();
  return (
    <TemplatePickerPanel
      groups={groups}
      notice={notice}
      onBack={() => window.tpl.backs++}
      onPick={(item) => window.tpl.picked.push(seedFromTemplate(item, date))}
    />
  );
}

const memoListeners = new Set<() => void>();
const memoNow = () => window.tpl.memo.text;

/**
 * A spoken take dictated into a memo by the composer's voice controller (the take scripted, the memo a string),
 * with the dictation notice and the template ask as the composer shows them.
 */
function Dictation({ text, spoken }: { text: string; spoken: string }) {
  const { t } = useTranslation();
  const [c] = useState(() => {
    window.tpl.memo = { text, caret: null };
    const session = {
      options: {} as VoiceRecordingOptions,
      async start() {},
      async stop() {
        session.options.onTranscript?.(spoken, { transcribeFailed: false, heardSpeech: true });
        return undefined;
      },
      cancel() {},
      pause() {},
      async resume() {},
      canResume: () => false,
      getState: () => ({ isRecording: false, isPaused: false, duration: 0, durationPrecise: 0, interrupted: false, backgrounded: false, finalizing: false }),
    };
    const controller = new VoiceEditController(
      {
        getContent: () => window.tpl.memo.text,
        setContent: (next) => window.tpl.setMemo(next),
        currentPinned: () => false,
        onTogglePin: async () => {},
        selectRange: (r) => (window.tpl.memo.caret = r.start),
        clearSelection: () => {},
        noteKey: "draft",
        addLocalFile: () => {},
      },
      {
        session,
        requestEdit: async () => ({ op: "unresolved" }),
        polish: async (raw) => ({ raw, draft: null }),
        readStyle: () => "verbatim",
        writeStyle: () => {},
        revokeUrl: () => {},
      },
    );
    void controller.start().then(() => controller.stop());
    return controller;
  });
  const state = useSyncExternalStore(c.subscribe, c.getState);
  const memo = useSyncExternalStore((l) => (memoListeners.add(l), () => memoListeners.delete(l)), memoNow);
  const voice = { ...state, discard: () => c.discard(), setStyle: (s: "verbatim" | "note") => c.setStyle(s), applyDictationTemplate: c.applyDictationTemplate,
    recordingMeta: { isPaused: false, duration: 0, interrupted: false, canResume: false, pause: () => {}, resume: () => {} },
  } as VoiceEditHandle;
  return (
    <div style={{ paddingTop: 480, paddingLeft: 300, width: 900 }}>
      {state.templateAsk && <TemplateAskStrip heading={state.templateAsk.heading} onSubmit={c.answerTemplateAsk} onDismiss={c.dismissTemplateAsk} />}
      <pre data-testid="memo-text">{memo}</pre>
      {voiceEditTray(voice, false, t)}
    </div>
  );
}

function Content({ what }: { what: Mount }) {
  if (what.kind === "dictation") return <Dictation text={what.text} spoken={what.spoken} />;
  if (what.kind === "picker") return <Picker date={what.date} />;
  if (what.kind === "save") return <SaveTemplateDialog open selection={what.text} source={what.source} onOpenChange={() => void (document.body.dataset.closed = "1")} />;
  return (
    <div style={{ paddingTop: 480, paddingLeft: 600 }}>
      <TemplateFillButton
        source={what.source}
        onApply={(text, missing, label, filled) => {
          window.tpl.applied.push({ text, missing, label, filled });
          return window.tpl.applyAnswer;
        }}
      />
    </div>
  );
}

window.tpl = {
  picked: [],
  backs: 0,
  applied: [],
  applyAnswer: true,
  online: true,
  memo: { text: "", caret: null },
  async locale(code) {
    await setLocale(code);
  },
  setMemo(text) {
    window.tpl.memo.text = text;
    for (const l of [...memoListeners]) l();
  },
  async sync(user) {
    const outcome = await syncTemplates(user);
    await invalidateTemplateLists(queryClient);
    return outcome.pushed;
  },
  mount(user, what) {
    if (mirror) setLocalStoreUser(user);
    root?.unmount();
    root = createRoot(document.getElementById("root")!);
    root.render(
      <QueryClientProvider client={queryClient}>
        <AuthContext.Provider value={{ currentUser: { name: user } } as never}>
          <Content what={what} />
          <Toaster />
        </AuthContext.Provider>
      </QueryClientProvider>,
    );
  },
};

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    document.body.dataset.ready = "1";
  });
