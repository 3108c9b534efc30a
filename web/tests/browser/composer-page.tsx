// Test page: the composer against an in-memory memo server (outside the shell every write goes there).
import { create } from "@bufbuild/protobuf";
import { createGlyphPixels } from "../../src/composer/menu/glyphPixels";
import type { NativeGlyph } from "../../src/composer/menu/glyphs";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createRoot, type Root } from "react-dom/client";
import { AttachmentSchema, MemoSchema, State, type Memo } from "@quorvale/proto";
import { initI18n, setLocale } from "../../src/i18n";
import { Toaster } from "../../src/frame/toast";
import { configureStore } from "../../src/store/env";
import { setLocalStoreUser } from "../../src/store/localStore";
import { MemoComposer, type MemoComposerProps } from "../../src/composer/MemoComposer";
import { CommentComposer, commentCacheKey } from "../../src/composer/CommentComposer";
import { LengthLimitStrip, installSplitIntoCards } from "../../src/composer/LengthLimitStrip";
import { flushAll } from "../../src/composer/drafts/registry";
import { editorRegistry, getActiveEditor } from "../../src/composer/editorRegistry";
import { setPendingTaskFocus } from "../../src/composer/taskFocus";
import type { EditorActions } from "../../src/editor/host";
import { MemoDataContext } from "../../src/render";
import { storeMemoData } from "../../src/memo/contentData";
import { RecommendTagsDialog } from "../../src/memo/ai/RecommendTagsDialog";
import { configureAttachments } from "../../src/attachments/env";
import { compressImageForUpload, reencodeImage } from "../../src/attachments";
import { wavOf } from "./pages/wav";
import { ClipArticleHeader, clipMediaOf, useClipArticle } from "../../src/clip/ClipHeader";

interface Call {
  method: string;
  name?: string;
  content?: string;
  paths?: string[];
  attachments?: string[];
}

declare global {
  interface Window {
    page: {
      mount(props: MemoComposerProps): void;
      unmount(): void;
      /** Another editor registers and takes the active state, as focus entering another composer does. */
      activateOther(): void;
      /** Puts the user's tag counts in the query cache, as the side column would. */
      setTagCounts(counts: Record<string, number>): void;
      mountComment(memoName: string): string;
      /** The tag recommendation dialog of a seeded memo (with its tags). */
      mountTagDialog(memoName: string, tags: string[]): void;
      /** A memo clipped from an article: its text and link card (media entries as {kind, status, errorCode}). */
      seedClip(name: string, content: string, card: Record<string, unknown>): void;
      /** The composer editing a seeded memo, with the memo as the host has it. */
      mountEditing(name: string, autosaveOnly?: boolean): void;
      /** Edits in place from a card that still shows older text than the store has. */
      mountStale(name: string, shownContent: string): void;
      /** A seeded memo's clipped-article header as the memo detail shows it. */
      mountClipHeader(name: string): void;
      seed(name: string, content: string, attachments?: Array<string | { name: string; type: string; filename?: string; voiceMarks?: number[]; voiceTimeline?: string }>): void;
      /** The file route answers this attachment with a WAV of a tone this many seconds long. */
      serveRecording(name: string, seconds: number): void;
      /** The active editor's "save the image to attachments". */
      saveImage(): void;
      /** Moves a seeded memo to the trash. */
      archive(name: string): void;
      calls: Call[];
      /** The memo list requests, in order. */
      lists: Array<{ filter: string; pageToken: string }>;
      memos: Record<string, string>;
      flushAll(ms: number): Promise<void>;
      toasts(): string[];
      actions: { current: EditorActions | null };
      opened: Array<[string, unknown]>;
      focusTask(memoName: string, taskIndex: number): void;
      /** Uploads wait until released while held. */
      holdUploads(on: boolean): void;
      /** Memo reads from the server wait until released while held. */
      holdGets(on: boolean): void;
      uploaded: string[];
      /** A PNG photo drawn at this size, made smaller for upload: its name, type, bytes before and after, and size. */
      compress(width: number, height: number): Promise<{ name: string; type: string; before: number; after: number; width: number; height: number }>;
      /** The length-limit strip alone; with `split`, a split-into-cards dialog that records its calls. */
      mountStrip(props: { content: string; memoName?: string; limit: number }, split: boolean): void;
      splits: Array<[string, string]>;
      /** Drops files made of the given names and types at a point of the editor. */
      dropFiles(files: Array<{ name: string; type: string }>, x: number, y: number): void;
      /** Switches the page's language. */
      locale(code: string): Promise<unknown>;
      /** A menu glyph drawn for the native menu: its length and the colours of its opaque pixels. */
      glyph(name: string, dark: boolean): Promise<{ length: number; colours: string[] } | null>;
    };
  }
}

const memos = new Map<string, Memo>();
// Memo reads wait until released while held (a memo that loads slowly).
let holdingGets = false;
const heldGets: Array<() => void> = [];
const calls: Call[] = [];
const lists: Array<{ filter: string; pageToken: string }> = [];
let clock = 1_000;
let next = 1;
const stamp = () => timestampFromMs(++clock * 1000);

configureStore({
  isShellWindow: () => false,
  server: {
    // pages by offset; the filter is the real server's business
    async listMemos(req) {
      const all = [...memos.values()];
      const from = Number(req.pageToken || 0);
      const to = req.pageSize ? from + req.pageSize : all.length;
      lists.push({ filter: req.filter ?? "", pageToken: req.pageToken ?? "" });
      return { memos: all.slice(from, to), nextPageToken: to < all.length ? String(to) : "" } as never;
    },
    async getMemo(name) {
      if (holdingGets) await new Promise<void>((resolve) => heldGets.push(resolve));
      const m = memos.get(name);
      if (!m) throw new Error(`memo not found: ${name}`);
      return m;
    },
    async createMemo(memo) {
      const created = create(MemoSchema, { ...memo, name: `memos/n${next++}`, createTime: stamp(), updateTime: stamp() });
      memos.set(created.name, created);
      calls.push({ method: "create", name: created.name, content: memo.content, attachments: memo.attachments.map((a) => a.name) });
      return created;
    },
    async updateMemo(memo, paths) {
      const old = memos.get(memo.name)!;
      const updated = create(MemoSchema, {
        ...old,
        content: paths.includes("content") ? memo.content : old.content,
        attachments: paths.includes("attachments") ? memo.attachments : old.attachments,
        state: paths.includes("state") ? memo.state : old.state,
        updateTime: stamp(),
      });
      memos.set(memo.name, updated);
      calls.push({ method: "update", name: memo.name, content: memo.content, paths, attachments: memo.attachments.map((a) => a.name) });
      return updated;
    },
    async deleteMemo(name) {
      memos.delete(name);
    },
    async listMemoRelations() {
      return [];
    },
    async listMemoComments() {
      return { memos: [], nextPageToken: "", totalSize: 0 } as never;
    },
    async listWalkCorpus() {
      return { memos: [], nextPageToken: "" } as never;
    },
  },
});
setLocalStoreUser("users/1");

// Thumbnails of stored attachments come from the API's file route; this page has no server behind it.
const pageFetch = window.fetch.bind(window);
const PIXEL = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0));
const recordings = new Map<string, Blob>();
window.fetch = (input, init) => {
  const url = String(input instanceof Request ? input.url : input);
  if (!url.includes("/file/attachments/")) return pageFetch(input, init);
  const recording = recordings.get(/\/file\/(attachments\/[^/?]+)/.exec(url)?.[1] ?? "");
  return Promise.resolve(recording ? new Response(recording, { headers: { "Content-Type": "audio/wav" } }) : new Response(PIXEL, { headers: { "Content-Type": "image/png" } }));
};

// The attachment service: each upload becomes "attachments/up<n>" once uploads are not held.
let holding = false;
let held: (() => void)[] = [];
const uploaded: string[] = [];
configureAttachments({
  isShell: () => false,
  attachments: {
    async createAttachment(req) {
      if (holding) await new Promise<void>((resolve) => held.push(resolve));
      const a = create(AttachmentSchema, { name: `attachments/up${next++}`, filename: req.attachment?.filename, type: req.attachment?.type, size: req.attachment?.size });
      uploaded.push(a.filename);
      return a;
    },
    listAttachments: async () => ({ attachments: [], nextPageToken: "", totalSize: 0 }) as never,
    updateAttachment: async () => create(AttachmentSchema, {}),
    deleteAttachment: async () => ({}) as never,
  },
});

function ClipHeaderOf({ memo }: { memo: Memo }) {
  const model = useClipArticle(memo);
  return model ? <ClipArticleHeader model={model} media={clipMediaOf(memo)} memoName={memo.name} /> : <p data-testid="no-clip-header">no header</p>;
}

let root: Root | null = null;
const client = new QueryClient();
const container = document.getElementById("root")!;

window.page = {
  activateOther() {
    editorRegistry.register({ id: "other-editor" } as Parameters<typeof editorRegistry.register>[0]);
    editorRegistry.activate("other-editor");
  },
  mount(props) {
    root?.unmount();
    root = createRoot(container);
    root.render(
      <QueryClientProvider client={client}>
        <MemoDataContext.Provider value={storeMemoData}>
          <MemoComposer
            onOpenLinkedMemo={(id, opts) => window.page.opened.push([id, opts])}
            {...props}
            editorActionsRef={window.page.actions}
          />
        </MemoDataContext.Provider>
        <Toaster />
      </QueryClientProvider>,
    );
  },
  mountComment(memoName) {
    const memo = memos.get(memoName)!;
    root?.unmount();
    root = createRoot(container);
    root.render(
      <QueryClientProvider client={client}>
        <CommentComposer memo={memo} />
        <Toaster />
      </QueryClientProvider>,
    );
    return commentCacheKey(memo);
  },
  mountTagDialog(memoName, tags) {
    const memo = create(MemoSchema, { ...memos.get(memoName)!, tags });
    root?.unmount();
    root = createRoot(container);
    root.render(
      <QueryClientProvider client={client}>
        <RecommendTagsDialog memo={memo} onClose={() => window.page.opened.push(["tag-dialog-closed", memoName])} />
        <Toaster />
      </QueryClientProvider>,
    );
  },
  unmount() {
    root?.unmount();
    root = null;
  },
  setTagCounts(counts) {
    client.setQueryData(["users", "stats", "users/1"], { tagCount: counts });
  },
  seedClip(name, content, card) {
    memos.set(name, create(MemoSchema, { name, content, creator: "users/1", createTime: stamp(), updateTime: stamp(), displayTime: stamp(), linkCard: card as never }));
  },
  mountStale(name, shownContent) {
    window.page.mount({ memoName: name, memoSnapshot: create(MemoSchema, { ...memos.get(name)!, content: shownContent }), toolbar: "doc", autosaveOnly: true });
  },
  mountEditing(name, autosaveOnly) {
    window.page.mount({ memoName: name, memoSnapshot: memos.get(name), toolbar: "doc", autosaveOnly });
  },
  mountClipHeader(name) {
    root?.unmount();
    root = createRoot(container);
    root.render(
      <QueryClientProvider client={client}>
        <ClipHeaderOf memo={memos.get(name)!} />
        <Toaster />
      </QueryClientProvider>,
    );
  },
  seed(name, content, attachments = []) {
    memos.set(
      name,
      create(MemoSchema, {
        name,
        content,
        creator: "users/1",
        createTime: stamp(),
        updateTime: stamp(),
        attachments: attachments.map((a) =>
          create(AttachmentSchema, typeof a === "string" ? { name: a, type: "image/png", filename: "p.png" } : { ...a, filename: a.filename ?? "a.webm" }),
        ),
      }),
    );
  },
  serveRecording(name, seconds) {
    recordings.set(name, wavOf([[seconds, 0.5]]));
  },
  saveImage() {
    getActiveEditor()?.saveRemoteImage?.();
  },
  archive(name) {
    memos.set(name, create(MemoSchema, { ...memos.get(name)!, state: State.ARCHIVED }));
  },
  calls,
  lists,
  get memos() {
    return Object.fromEntries([...memos.entries()].map(([k, v]) => [k, v.content]));
  },
  flushAll,
  actions: { current: null },
  opened: [],
  focusTask: setPendingTaskFocus,
  holdUploads(on) {
    holding = on;
    if (!on) for (const release of held.splice(0)) release();
  },
  uploaded,
  holdGets(on) {
    holdingGets = on;
    if (!on) for (const release of heldGets.splice(0)) release();
  },
  async compress(width, height) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const g = canvas.getContext("2d")!;
    g.fillStyle = "#88aacc";
    g.fillRect(0, 0, width, height);
    // Enough detail that the PNG is a photo's size.
    const noise = g.createImageData(400, 300);
    for (let i = 0; i < noise.data.length; i++) noise.data[i] = (i * 2654435761) % 251;
    for (let k = 0; k < 6; k++) g.putImageData(noise, k * 600, k * 400);
    const png = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), "image/png"));
    configureAttachments({ reencode: reencodeImage });
    const out = await compressImageForUpload(new File([png], "holiday.photo.png", { type: "image/png" }));
    const bitmap = await createImageBitmap(out);
    return { name: (out as File).name, type: out.type, before: png.size, after: out.size, width: bitmap.width, height: bitmap.height };
  },
  dropFiles(files, x, y) {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([new Uint8Array(64)], f.name, { type: f.type }));
    const target = document.elementFromPoint(x, y) ?? document.querySelector(".cm-content")!;
    target.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, clientX: x, clientY: y, bubbles: true, cancelable: true }));
  },
  mountStrip(props, split) {
    root?.unmount();
    root = createRoot(container);
    installSplitIntoCards(split ? (name, content) => window.page.splits.push([name, content]) : null);
    root.render(
      <>
        <LengthLimitStrip {...props} />
        <Toaster />
      </>,
    );
  },
  splits: [],
  toasts: () => [...document.querySelectorAll("[data-testid=toaster] [role=status] > span")].map((e) => e.textContent ?? ""),
  locale: (code) => setLocale(code),
  glyph: async (name, dark) => {
    const pixels = await createGlyphPixels()(name as NativeGlyph, dark);
    if (!pixels) return null;
    const colours = new Set<string>();
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] === 255) colours.add(`${pixels[i]},${pixels[i + 1]},${pixels[i + 2]}`);
    return { length: pixels.length, colours: [...colours] };
  },
};

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    document.body.dataset.ready = "1";
  });
