// Test page: the template picker, the save-as-template dialog and the AI fill button, signed in as the user
// the test names (its token in local storage), against the stand-in.
import { QueryClientProvider } from "@tanstack/react-query";
import { createRoot, type Root } from "react-dom/client";
import "../../../src/styles/index.css";
import { AuthContext } from "../../../src/api/session/AuthProvider";
import { Toaster } from "../../../src/frame/toast";
import { initI18n, setLocale } from "../../../src/i18n";
import { queryClient } from "../../../src/store";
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
    };
  }
}

let root: Root | null = null;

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
  mount(user, what) {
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
