// Test page: voice memo cards over an in-page memo service and attachment service; recordings are WAV
// files made in the page. It records the memo updates and the attachment updates the cards send.
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import { QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter } from "react-router";
import { create } from "@bufbuild/protobuf";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import { AttachmentSchema, Memo_LinkCardSchema, MemoSchema, State, type Memo } from "@quorvale/proto";
import "../../../src/styles/index.css";
import { initI18n, setLocale } from "../../../src/i18n";
import { configureStore, queryClient, setLocalStoreUser } from "../../../src/store";
import { configureAttachments } from "../../../src/attachments/env";
import { Toaster } from "../../../src/frame/toast";
import { MemoDataContext } from "../../../src/render/context";
import { storeMemoData } from "../../../src/memo/contentData";
import { MemoView } from "../../../src/memo/MemoView";
import { wavOf } from "./wav";

declare global {
  interface Window {
    voice: {
      seed(
        uid: string,
        content: string,
        attachment: { name: string; seconds: number; timeline: unknown; marks?: number[] },
        extra?: { others?: Array<{ name: string; seconds: number }>; linkCard?: Record<string, unknown> },
      ): void;
      /** A list card, or with `page` the memo's own page (the voice note). */
      mount(uid: string, page?: boolean): void;
      /** The memo's text on the server (a write made elsewhere while a request runs). */
      edit(uid: string, content: string): void;
      content(uid: string): string;
      updates: Array<{ name: string; content: string; mask: string[]; attachments: string[] }>;
      created: Array<{ content: string; visibility: number }>;
      markSaves: Array<{ name: string; marks: number[]; mask: string[] }>;
      failMarks: boolean;
      failUpdates: boolean;
    };
    ready: boolean;
  }
}

const memos = new Map<string, Memo>();
const recordings = new Map<string, Blob>();
setLocalStoreUser("users/1");

configureStore({
  isShellWindow: () => false,
  server: {
    async getMemo(name) {
      const m = memos.get(name);
      if (!m) throw Object.assign(new Error(`memo not found: ${name}`), { code: 5 });
      return m;
    },
    async listMemos() {
      return { memos: [...memos.values()], nextPageToken: "" } as never;
    },
    async updateMemo(memo, paths) {
      if (window.voice.failUpdates) throw new Error("offline");
      window.voice.updates.push({ name: memo.name, content: memo.content, mask: paths, attachments: memo.attachments.map((a) => a.name) });
      const old = memos.get(memo.name)!;
      const kept = paths.includes("attachments") ? old.attachments.filter((a) => memo.attachments.some((b) => b.name === a.name)) : old.attachments;
      const next = create(MemoSchema, { ...old, content: paths.includes("content") ? memo.content : old.content, attachments: kept });
      memos.set(memo.name, next);
      return next;
    },
    async createMemo(memo) {
      const made = create(MemoSchema, { ...memo, name: `memos/made${window.voice.created.length + 1}`, state: State.NORMAL, creator: "users/1" });
      window.voice.created.push({ content: made.content, visibility: made.visibility });
      memos.set(made.name, made);
      return made;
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

configureAttachments({
  isShell: () => false,
  attachments: {
    createAttachment: async () => create(AttachmentSchema, {}),
    listAttachments: async () => ({ attachments: [], nextPageToken: "", totalSize: 0 }) as never,
    async updateAttachment(req) {
      await new Promise((r) => setTimeout(r, window.voice.failMarks ? 400 : 20));
      if (window.voice.failMarks) throw new Error("offline");
      window.voice.markSaves.push({ name: req.attachment!.name!, marks: [...(req.attachment!.voiceMarks ?? [])], mask: [...(req.updateMask?.paths ?? [])] });
      return create(AttachmentSchema, {});
    },
    deleteAttachment: async () => ({}) as never,
  },
});

// The file route of the recordings.
const pageFetch = window.fetch.bind(window);
window.fetch = (input, init) => {
  const url = String(input instanceof Request ? input.url : input);
  const rec = recordings.get(/\/file\/(attachments\/[^/?]+)/.exec(url)?.[1] ?? "");
  return rec ? Promise.resolve(new Response(rec, { headers: { "Content-Type": "audio/wav" } })) : pageFetch(input, init);
};

let root: Root | null = null;
window.voice = {
  seed(uid, content, a, extra) {
    recordings.set(a.name, wavOf([[a.seconds, 0.5]]));
    for (const o of extra?.others ?? []) recordings.set(o.name, wavOf([[o.seconds, 0.5]]));
    memos.set(
      `memos/${uid}`,
      create(MemoSchema, {
        name: `memos/${uid}`,
        content,
        state: State.NORMAL,
        creator: "users/1",
        createTime: timestampFromMs(Date.UTC(2026, 11, 17, 9, 30)),
        attachments: [
          create(AttachmentSchema, { name: a.name, type: "audio/wav", filename: "rec.wav", voiceTimeline: a.timeline ? JSON.stringify(a.timeline) : "", voiceMarks: a.marks ?? [] }),
          ...(extra?.others ?? []).map((o) => create(AttachmentSchema, { name: o.name, type: "audio/wav", filename: `${o.name.slice(12)}.wav` })),
        ],
        linkCard: extra?.linkCard ? create(Memo_LinkCardSchema, extra.linkCard as never) : undefined,
      }),
    );
    queryClient.clear();
  },
  mount(uid, full) {
    root?.unmount();
    root = createRoot(document.getElementById("host")!);
    const memo = memos.get(`memos/${uid}`)!;
    flushSync(() =>
      root!.render(
        <QueryClientProvider client={queryClient}>
          <MemoryRouter>
            <MemoDataContext.Provider value={storeMemoData}>
              <div style={{ width: 640, padding: 16 }}>
                <MemoView memo={memo} currentUser={{ name: "users/1" }} memoPage={!!full} fullTextSurface={!!full} />
              </div>
            </MemoDataContext.Provider>
          </MemoryRouter>
          <Toaster />
        </QueryClientProvider>,
      ),
    );
  },
  edit(uid, content) {
    const m = memos.get(`memos/${uid}`)!;
    memos.set(m.name, create(MemoSchema, { ...m, content }));
  },
  content: (uid) => memos.get(`memos/${uid}`)!.content,
  updates: [],
  created: [],
  markSaves: [],
  failMarks: false,
  failUpdates: false,
};

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    window.ready = true;
  });
