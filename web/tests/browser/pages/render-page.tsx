// Test page: renders memo content (or a whole card list) under the providers the app gives it, over an
// in-page memo service, and records what the page asks of that service.
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import { QueryClientProvider } from "@tanstack/react-query";
import { MemoDataContext } from "../../../src/render/context";
import { storeMemoData } from "../../../src/memo/contentData";
import { MemoryRouter } from "react-router";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, State, type Memo } from "@quorvale/proto";
import "../../../src/styles/index.css";
import i18n from "i18next";
import { initI18n } from "../../../src/i18n";
import { configureStore, queryClient, setLocalStoreUser } from "../../../src/store";
import { Toaster } from "../../../src/frame/toast";
import { MemoContent, type MemoContentProps } from "../../../src/render/MemoContent";
import { BlockBacklinksContext, MemoViewContext, RenderSettingsContext, type QuotingMemo } from "../../../src/render/context";
import { loadRendererParts, renderMemoTree, type PipelineOptions } from "../../../src/render/pipeline";
import { toHtml } from "hast-util-to-html";
import { API_BASE_URL } from "../../../src/api/config";

interface SeedMemo {
  uid: string;
  content: string;
  archived?: boolean;
}

interface RenderOptions {
  content: string;
  props?: Partial<MemoContentProps>;
  card?: { uid: string; readonly?: boolean };
  paragraphSpacing?: string;
  backlinks?: Record<string, QuotingMemo[]>;
  width?: number;
  /** Makes the first block quote of the body throw while it renders (to show the body's fallback). */
  failFirstQuote?: boolean;
}

declare global {
  interface Window {
    seedMemos: (memos: SeedMemo[]) => void;
    renderMemo: (o: RenderOptions) => Promise<void>;
    pipelineHtml: (text: string, o?: PipelineOptions) => string;
    compareExample: (markdown: string, html: string) => { ok: boolean; got: string; want: string };
    serverLog: { updates: Array<{ name: string; content?: string; mask: string[] }>; created: string[]; listFilters: string[] };
    failUpdates: boolean;
    failLists: boolean;
    apiBase: string;
    ready: boolean;
  }
}

const memos = new Map<string, Memo>();
window.serverLog = { updates: [], created: [], listFilters: [] };
window.failUpdates = false;
window.failLists = false;
// the signed-in user; the seeded memos are written by users/1
setLocalStoreUser("users/2");

const notFound = (name: string) => Object.assign(new Error(`memo not found: ${name}`), { code: 5 });

configureStore({
  isShellWindow: () => false,
  server: {
    async getMemo(name) {
      const m = memos.get(name);
      if (!m) throw notFound(name);
      return m;
    },
    async listMemos(req) {
      window.serverLog.listFilters.push(req.filter ?? "");
      if (window.failLists) throw Object.assign(new Error("internal"), { code: 13 });
      const m = /content\.contains\("((?:[^"\\]|\\.)*)"\)/.exec(req.filter ?? "");
      const needle = m ? JSON.parse(`"${m[1]}"`) : "";
      const list = [...memos.values()].filter((x) => x.state === State.NORMAL && x.content.includes(needle));
      return { memos: list.slice(0, req.pageSize ?? 50), nextPageToken: "" } as never;
    },
    async updateMemo(memo, paths) {
      await new Promise((r) => setTimeout(r, 30));
      if (window.failUpdates) throw new Error("offline");
      window.serverLog.updates.push({ name: memo.name, content: paths.includes("content") ? memo.content : undefined, mask: paths });
      const old = memos.get(memo.name);
      const next = { ...(old ?? memo), ...(paths.includes("content") ? { content: memo.content } : {}), ...(paths.includes("state") ? { state: memo.state } : {}) } as Memo;
      memos.set(memo.name, next);
      return next;
    },
    async createMemo(memo) {
      const name = `memos/new${window.serverLog.created.length + 1}`;
      window.serverLog.created.push(memo.content);
      const m = create(MemoSchema, { name, content: memo.content, state: State.NORMAL });
      memos.set(name, m);
      return m;
    },
    async deleteMemo() {},
    async listMemoRelations() {
      return [];
    },
    async listMemoComments() {
      return { memos: [] } as never;
    },
    async listWalkCorpus() {
      return { memos: [], nextPageToken: "" } as never;
    },
  },
});

window.seedMemos = (list) => {
  for (const s of list) {
    memos.set(`memos/${s.uid}`, create(MemoSchema, { name: `memos/${s.uid}`, content: s.content, state: s.archived ? State.ARCHIVED : State.NORMAL, creator: "users/1" }));
  }
  queryClient.clear();
};

window.pipelineHtml = (text, o) => toHtml(renderMemoTree(text, o));
window.apiBase = API_BASE_URL;

/**
 * A comparable form of an HTML fragment: parsed by the browser, attributes sorted, white space runs
 * collapsed and dropped around tags, blank-line markers removed, and line breaks read as white space
 * (the renderer draws every soft break as a hard one).
 */
function canonical(html: string): string {
  const t = document.createElement("template");
  t.innerHTML = html;
  const out: string[] = [];
  const walk = (n: Node) => {
    if (n.nodeType === Node.TEXT_NODE) {
      out.push((n.textContent ?? "").replace(/\s+/g, " "));
      return;
    }
    if (n.nodeType !== Node.ELEMENT_NODE) return;
    const el = n as Element;
    if (el.classList.contains("memo-blank-spacer") || el.classList.contains("memo-blank-seam")) return;
    const tag = el.tagName.toLowerCase();
    if (tag === "br") {
      out.push(" ");
      return;
    }
    // the converter's own task-list classes are not part of the examples
    el.classList.remove("contains-task-list", "task-list-item");
    if (el.getAttribute("class") === "") el.removeAttribute("class");
    const attrs = [...el.attributes].map((a) => `${a.name}="${a.value}"`).sort().join(" ");
    out.push(`<${tag}${attrs ? ` ${attrs}` : ""}>`);
    el.childNodes.forEach(walk);
    if (tag === "template") (el as HTMLTemplateElement).content.childNodes.forEach(walk);
    out.push(`</${tag}>`);
  };
  t.content.childNodes.forEach(walk);
  return out.join("").replace(/\s*(<[^>]+>)\s*/g, "$1").replace(/ {2,}/g, " ").trim();
}

window.compareExample = (markdown, html) => {
  const got = canonical(window.pipelineHtml(markdown, { paragraphSpacing: "follow" }));
  const want = canonical(html);
  return { ok: got === want, got, want };
};

const throwingColors = () =>
  new Proxy([] as string[], {
    get(target, key) {
      if (key === "0") throw new Error("quote failed");
      return Reflect.get(target, key);
    },
  });

let root: Root | null = null;
window.renderMemo = async (o) => {
  const host = document.getElementById("host")!;
  host.style.width = `${o.width ?? 760}px`;
  root?.unmount();
  root = createRoot(host);
  const card = o.card ? memos.get(`memos/${o.card.uid}`) : undefined;
  const tree = (
    <QueryClientProvider client={queryClient}>
      <MemoDataContext.Provider value={storeMemoData}>
      <MemoryRouter>
        <RenderSettingsContext.Provider
          value={{
            paragraphSpacing: o.paragraphSpacing ?? "normal",
            askResultOnCompletion: false,
            createMemo: async (content) => (await (await import("../../../src/store")).env.server.createMemo(create(MemoSchema, { content }))).name,
          }}
        >
          <BlockBacklinksContext.Provider value={new Map(Object.entries(o.backlinks ?? {}))}>
            <MemoViewContext.Provider value={card ? { memo: card, readonly: !!o.card?.readonly } : null}>
              <div data-memo-body="">
                <MemoContent content={o.content} memoName={card?.name} {...o.props} quoteColors={o.failFirstQuote ? throwingColors() : o.props?.quoteColors} />
              </div>
            </MemoViewContext.Provider>
          </BlockBacklinksContext.Provider>
        </RenderSettingsContext.Provider>
      </MemoryRouter>
    </MemoDataContext.Provider>
    <Toaster />
    </QueryClientProvider>
  );
  flushSync(() => root!.render(tree));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
};

// The renderer's late parts are here before the tests start, unless the page is opened with "?late"
// (to see a memo drawn while they load).
Promise.all([initI18n(), new URLSearchParams(location.search).has("late") ? null : loadRendererParts()]).then(async () => {
  await i18n.changeLanguage("en");
  window.ready = true;
});
