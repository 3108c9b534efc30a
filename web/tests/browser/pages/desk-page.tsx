// Test page: the writing desk's materials panel beside an editor with the selection assists. Memo lists come
// from memos the test seeds; the compose service is the stand-in's, reached through the test's routes.
import { create } from "@bufbuild/protobuf";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createRoot, type Root } from "react-dom/client";
import { MemoSchema, type Memo } from "@quorvale/proto";
import "../../../src/styles/index.css";
import { initI18n, setLocale } from "../../../src/i18n";
import { Toaster } from "../../../src/frame/toast";
import { configureStore, type MemoServer } from "../../../src/store/env";
import { setLocalStoreUser } from "../../../src/store/localStore";
import { matchFilterFragment, splitFilterConjuncts } from "../../../src/store/filter";
import { createEditorActionsProxy, MemoEditorHost, type EditorActions } from "../../../src/editor/host";
import { AssistPopover } from "../../../src/composer/desk/AssistPopover";
import { MaterialsPanel } from "../../../src/composer/desk/MaterialsPanel";
import { deskStore, type DeskState } from "../../../src/composer/desk/deskStore";

declare global {
  interface Window {
    desk: {
      seed(memos: Array<{ uid: string; content: string; displaySec?: number }>): void;
      remove(uid: string): void;
      mount(draftUid: string, text: string): void;
      unmount(): void;
      state(): DeskState | null;
      actions: EditorActions;
      listFilters: string[];
      toasts(): string[];
      locale(code: string): Promise<unknown>;
    };
  }
}

const memos = new Map<string, Memo>();
const listFilters: string[] = [];

configureStore({
  isShellWindow: () => false,
  server: {
    async listMemos(req: Parameters<MemoServer["listMemos"]>[0]) {
      const filter = req.filter ?? "";
      listFilters.push(filter);
      const parts = splitFilterConjuncts(filter).filter((p) => p !== "");
      const rows = [...memos.values()].filter((m) =>
        parts.every((p) =>
          matchFilterFragment({ name: m.name, content: m.content, pinned: 0, tags: "[]", payload: "{}", visibility: "PRIVATE", create_time: 0, update_time: 0, creator: "users/1" }, p),
        ),
      );
      return { memos: rows.slice(0, req.pageSize || 50), nextPageToken: "" } as never;
    },
    async getMemo(name: string) {
      const m = memos.get(name);
      if (!m) throw new Error(`memo not found: ${name}`);
      return m;
    },
  } as never,
});
setLocalStoreUser("users/1");

const proxy = createEditorActionsProxy();
const hostRef = { current: null as HTMLElement | null };
const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
let root: Root | null = null;
let session = 0;

window.desk = {
  seed(list) {
    for (const m of list) {
      memos.set(`memos/${m.uid}`, create(MemoSchema, { name: `memos/${m.uid}`, content: m.content, displayTime: timestampFromMs((m.displaySec ?? 1_780_000_000) * 1000) }));
    }
  },
  remove(uid) {
    memos.delete(`memos/${uid}`);
  },
  mount(draftUid, text) {
    root?.unmount();
    root = createRoot(document.getElementById("root")!);
    session++;
    root.render(
      <QueryClientProvider client={client}>
        <div id="panel">
          <MaterialsPanel draftUid={draftUid} />
        </div>
        <div id="editor" ref={(el) => void (hostRef.current = el)}>
          <MemoEditorHost content={text} contentVersion={session} sessionKey={session} actionsRef={{ current: proxy }} />
          <AssistPopover actions={proxy} host={hostRef} />
        </div>
        <Toaster />
      </QueryClientProvider>,
    );
  },
  unmount() {
    root?.unmount();
    root = null;
  },
  state: () => deskStore.get(),
  actions: proxy,
  listFilters,
  toasts: () => [...document.querySelectorAll("[data-testid=toaster] [role=status] > span")].map((e) => e.textContent ?? ""),
  locale: (code) => setLocale(code),
};

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    document.body.dataset.ready = "1";
  });
