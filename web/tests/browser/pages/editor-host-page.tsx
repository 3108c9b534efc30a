// Test page: the memo editor host inside a minimal composer-like parent whose props the tests drive.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useMemo, useState, type JSX } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { runFormatCommand, type FormatEnvironment } from "../../../src/editor/commands";
import { DEFAULT_EDITOR_LABELS } from "../../../src/editor/labels";
import {
  createEditorActionsProxy,
  MemoEditorHost,
  type EditorActions,
  type EditorChangeEvent,
  recordCaretHandover,
  type ToggleControl,
} from "../../../src/editor/host";

interface HostProps {
  content: string;
  contentVersion: number;
  sessionKey: number;
  rich: boolean;
  withSourceControl: boolean;
  autoFocus: boolean;
  /** A copy-button label given as the host's own labels (none: the defaults). */
  copyLabel: string | null;
  hiddenAudio: string[];
  /** The source-mode prop (live preview off). */
  source: boolean;
  /** "scroll": inside a 300 px pane scroller with a 60 px tray overlay at its bottom. */
  layout: "plain" | "scroll";
}

declare global {
  interface Window {
    host: {
      /** The proxy handed out before the editor existed (the composer's handle). */
      actions: EditorActions;
      early: EditorChangeEvent[];
      changes: string[];
      notifications: EditorChangeEvent[];
      compositions: boolean[];
      metrics: unknown[];
      pastedFiles: string[];
      focusChanges: boolean[];
      recordCaretHandover: typeof recordCaretHandover;
      sourceMode: boolean;
      setProps(p: Partial<HostProps>): void;
      props(): HostProps;
      run(id: string, env?: FormatEnvironment): boolean;
      unmount(): void;
    };
  }
}

const proxy = createEditorActionsProxy();
const actionsRef: { current: EditorActions | null } = { current: proxy };
const early: EditorChangeEvent[] = [];
// Subscribed before the editor exists: must still hear about changes once it does.
proxy.subscribe((e) => early.push(e));

let setPropsOutside: (p: Partial<HostProps>) => void = () => undefined;
let current: HostProps = {
  content: "",
  contentVersion: 0,
  sessionKey: 0,
  rich: true,
  withSourceControl: true,
  autoFocus: false,
  source: false,
  copyLabel: null,
  hiddenAudio: [],
  layout: "plain",
};

const sourceControl: ToggleControl = {
  get: () => window.host.sourceMode,
  canToggle: () => true,
  set: (on) => {
    window.host.sourceMode = on;
  },
};

function Parent(): JSX.Element {
  const [props, setProps] = useState(current);
  current = props;
  const labels = useMemo(
    () => (props.copyLabel ? { ...DEFAULT_EDITOR_LABELS, copyCode: props.copyLabel } : undefined),
    [props.copyLabel],
  );
  setPropsOutside = (p) => flushSync(() => setProps((old) => (current = { ...old, ...p })));
  const editor = (
    <MemoEditorHost
      content={props.content}
      contentVersion={props.contentVersion}
      sessionKey={props.sessionKey}
      rich={props.rich}
      actionsRef={actionsRef}
      sourceModeControl={props.withSourceControl ? sourceControl : undefined}
      onChange={(text) => {
        window.host.changes.push(text);
        // Like the composer: the parent's content follows the editor.
        setProps((old) => (current = { ...old, content: text }));
      }}
      onCompositionChange={(c) => window.host.compositions.push(c)}
      onFocusChange={(f) => window.host.focusChanges.push(f)}
      onPasteFiles={(files) => window.host.pastedFiles.push(...files.map((f) => f.name))}
      autoFocus={props.autoFocus}
      sourceMode={props.source}
      uiLabels={labels}
      hiddenAudioNames={props.hiddenAudio}
      placeholder="Write…"
    />
  );
  if (props.layout === "plain") return editor;
  return (
    <div id="pane" data-pane-scroll="" style={{ height: 300, overflowY: "auto", position: "relative" }}>
      {editor}
      <div data-editor-tray-overlay="" style={{ position: "sticky", bottom: 0, height: 60, background: "#eee" }} />
    </div>
  );
}

const qc = new QueryClient();
const root = createRoot(document.getElementById("root")!);

window.host = {
  actions: proxy,
  early,
  changes: [],
  notifications: [],
  compositions: [],
  metrics: [],
  pastedFiles: [],
  focusChanges: [],
  recordCaretHandover,
  sourceMode: false,
  setProps: (p) => setPropsOutside(p),
  props: () => current,
  run: (id, env) => runFormatCommand(proxy, id, env),
  unmount: () => root.unmount(),
};
proxy.subscribe((e) => window.host.notifications.push(e));
window.addEventListener("mobile-editor-metric", (e) => window.host.metrics.push((e as CustomEvent).detail));

const params = new URLSearchParams(location.search);
current = { ...current, content: params.get("content") ?? "" };
root.render(
  <QueryClientProvider client={qc}>
    <Parent />
  </QueryClientProvider>,
);
document.body.dataset.ready = "1";
