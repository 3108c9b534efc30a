// Test page: an editor host binding shortcuts through the registry, with user overrides kept by an
// in-memory user-setting service.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { EditorView } from "@codemirror/view";
import { useEffect, useRef } from "react";
import { createRoot } from "react-dom/client";
import { createMemoEditorState } from "../../../src/editor";
import {
  ShortcutSettingsProvider,
  useKeyboardShortcuts,
  useResetShortcuts,
  useShortcut,
  useUpdateShortcut,
  type ShortcutOverride,
  type UserSettingClient,
} from "../../../src/shortcuts";

declare global {
  interface Window {
    fired: string[];
    writes: ShortcutOverride[][];
    failWrites: boolean;
    setOverride: (id: string, keyCombo: string) => Promise<string | null>;
    resetShortcuts: () => Promise<void>;
    effective: Record<string, string>;
  }
}

window.fired = [];
window.writes = [];
window.failWrites = false;
let stored: ShortcutOverride[] = [];

const client: UserSettingClient = {
  async getUserSetting() {
    return { value: { case: "keyboardShortcutsSetting", value: { overrides: stored.map((o) => ({ ...o })) } } };
  },
  async updateUserSetting(req) {
    if (window.failWrites) throw new Error("server down");
    stored = req.setting.value.value.overrides.map((o) => ({ ...o }));
    window.writes.push(stored);
    return {};
  },
};

function EditorHost() {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const view = new EditorView({ state: createMemoEditorState({ doc: "text", rich: true }), parent: host.current! });
    return () => view.destroy();
  }, []);
  useShortcut("editor.bold", () => window.fired.push("bold"), { target: host });
  useShortcut("editor.toggle-typewriter", () => window.fired.push("typewriter"), { target: host });
  useShortcut("global.new-memo", () => window.fired.push("new-memo"), { skipWhenInputFocused: true });
  useShortcut("global.font-increase", () => window.fired.push("font-increase"));
  const update = useUpdateShortcut();
  const reset = useResetShortcuts();
  const { effective } = useKeyboardShortcuts();
  window.effective = effective;
  window.setOverride = (id, keyCombo) =>
    update.mutateAsync({ id, keyCombo }).then(
      () => null,
      (e: Error) => e.message,
    );
  window.resetShortcuts = () => reset.mutateAsync();
  return (
    <div>
      <div id="editor" ref={host} />
      <input id="field" />
    </div>
  );
}

const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
createRoot(document.getElementById("root")!).render(
  <QueryClientProvider client={qc}>
    <ShortcutSettingsProvider userName="users/1" client={client}>
      <EditorHost />
    </ShortcutSettingsProvider>
  </QueryClientProvider>,
);
document.body.dataset.ready = "1";
