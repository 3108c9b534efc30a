// Test page: the home and archive lists over the local mirror. SQL goes to a real SQLite file with the
// shell's migrations, held by the test process and reached through an exposed function.
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { MemoDataContext } from "../../../src/render/context";
import { storeMemoData } from "../../../src/memo/contentData";
import { BrowserRouter, Route, Routes } from "react-router";
import i18n from "i18next";
import "../../../src/styles/index.css";
import { initI18n } from "../../../src/i18n";
import { timestampNow } from "@bufbuild/protobuf/wkt";
import { env } from "../../../src/store/env";
import { configureStore, queryClient, setLocalDbFactory, setLocalStoreUser, type SqlValue } from "../../../src/store";
import { MemoFilterProvider } from "../../../src/frame/filters/MemoFilterProvider";
import { ViewProvider } from "../../../src/frame/ViewProvider";
import { ArchiveListView, HomeListSwitch, HomeListView } from "../../../src/memo/ListPages";
import { sessionBackend, setSessionBackend } from "../../../src/api/session";
import { Toaster } from "../../../src/frame/toast";
import { provideNeighbours } from "../../../src/frame/neighbours";
import { WorkspaceFrame } from "./workspace-frame";
import { loadRendererParts } from "../../../src/render/pipeline";

declare global {
  interface Window {
    __endInitialSync: () => void;
    __sql: (op: "select" | "execute" | "batch", query: unknown, values?: SqlValue[]) => Promise<unknown>;
    listReady: boolean;
    serverCreated: Array<{ content: string; collection: boolean; visibility: number }>;
    sqlCalls: number;
  }
}

window.sqlCalls = 0;
const call = (op: "select" | "execute" | "batch", q: unknown, v?: SqlValue[]) => {
  window.sqlCalls++;
  return window.__sql(op, q, v);
};
setLocalDbFactory(async () => ({
  select: (q, v) => call("select", q, v) as never,
  execute: (q, v) => call("execute", q, v) as never,
  batch: (s) => call("batch", s) as never,
  close: async () => {},
}));
configureStore({ isShellWindow: () => true, isOnline: () => true });
// Memos the server must create (collections): "fail" in the text refuses, else the answer is the memo with a
// name of its own. `window.serverCreated` keeps what was sent.
window.serverCreated = [];
configureStore({
  server: {
    ...env.server,
    createMemo: async (memo) => {
      window.serverCreated.push({ content: memo.content, collection: memo.collection, visibility: memo.visibility });
      if (memo.content.includes("fail")) throw new Error("refused");
      const now = timestampNow();
      return { ...memo, name: `memos/new${window.serverCreated.length}`, creator: "users/1", createTime: now, updateTime: now, displayTime: now };
    },
  },
});
setLocalStoreUser("users/1");

const user = { name: "users/1", admin: false };
// "?stats=<tag counts as JSON>" stands in for the user's statistics on the server.
const stats = new URLSearchParams(location.search).get("stats");
// Without it the statistics stay unknown (no server is asked).
setSessionBackend({
  ...sessionBackend(),
  getUserStats: async () => {
    if (!stats) throw new Error("no statistics here");
    return { tagCount: JSON.parse(stats) } as never;
  },
});
// "?initialSync=1": the mirror's first download runs until the test ends it.
if (new URLSearchParams(location.search).get("initialSync") === "1") {
  let running = true;
  const listeners = new Set<() => void>();
  provideNeighbours({
    sync: {
      initialSyncRunning: () => running,
      subscribeInitialSync: (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
    },
  });
  window.__endInitialSync = () => {
    running = false;
    for (const l of [...listeners]) l();
  };
}
const archive = new URLSearchParams(location.search).get("page") === "archive";
// "?workspace=<sidebar width>": the home list inside the desktop workspace ("&limit=" the length limit).
const workspaceParam = new URLSearchParams(location.search).get("workspace");
const workspace = workspaceParam !== null;
const workspaceSidebar = Number(workspaceParam) || 0;
const workspaceLimit = Number(new URLSearchParams(location.search).get("limit")) || undefined;

async function sqlBridge(): Promise<void> {
  while (typeof window.__sql !== "function") await new Promise((r) => setTimeout(r, 20));
}

// The renderer's late parts (typesetter, HTML parser) are here before the tests start.
Promise.all([initI18n(), sqlBridge(), loadRendererParts()]).then(async () => {
  await i18n.changeLanguage("en");
  createRoot(document.getElementById("root")!).render(
    <QueryClientProvider client={queryClient}>
      <MemoDataContext.Provider value={storeMemoData}>
      <ViewProvider>
        <BrowserRouter>
          <Routes>
            <Route
              path="*"
              element={
                <MemoFilterProvider>
                  {archive ? (
                    <ArchiveListView user={user} setting={{}} />
                  ) : workspace ? (
                    <WorkspaceFrame sidebar={workspaceSidebar} pinned={new URLSearchParams(location.search).has("sidebarPinned")} user={user} limit={workspaceLimit}>
                      <HomeListView user={user} setting={{ paragraphSpacing: "normal" }} />
                    </WorkspaceFrame>
                  ) : (
                    <HomeListSwitch home={<HomeListView user={user} setting={{ paragraphSpacing: "normal" }} />} />
                  )}
                </MemoFilterProvider>
              }
            />
          </Routes>
        </BrowserRouter>
      </ViewProvider>
    </MemoDataContext.Provider>
    <Toaster />
    </QueryClientProvider>,
  );
  window.listReady = true;
});
