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

type Mount = { kind: "picker"; date: string } | { kind: "save"; text: string; source?: "selection" | "note" } | { kind: "fill"; source: string };

declare global {
  interface Window {
    tpl: {
      mount(user: string, what: Mount): void;
      picked: ReturnType<typeof seedFromTemplate>[];
      backs: number;
      applied: { text: string; missing: string[]; label: string; filled: number }[];
      applyAnswer: boolean;
      online: boolean;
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

function Content({ what }: { what: Mount }) {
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
