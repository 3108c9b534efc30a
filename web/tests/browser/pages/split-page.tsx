// Test page: the split-into-cards dialog of one memo against the stand-in's fake AI (reached through the
// test's routes). The memo's text comes from memos the test seeds; whether the memo's unsent edits go out
// is the test's switch.
import { create } from "@bufbuild/protobuf";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { MemoryRouter } from "react-router";
import { MemoSchema } from "@quorvale/proto";
import "../../../src/styles/index.css";
import { initI18n, setLocale } from "../../../src/i18n";
import { provideNeighbours } from "../../../src/frame/neighbours";
import { Toaster } from "../../../src/frame/toast";
import { configureStore } from "../../../src/store/env";
import { setLocalStoreUser } from "../../../src/store/localStore";
import LuhmannSplitDialog from "../../../src/memo/ai/LuhmannSplitDialog";
import type { Disposition } from "../../../src/memo/ai/luhmann";

declare global {
  interface Window {
    split: {
      seed(uid: string, content: string): void;
      open(uid: string, disposition?: Disposition): void;
      close(): void;
      pushOk: boolean;
      pushes: string[];
      toasts(): string[];
      clickToast(label: string): void;
    };
  }
}

const contents = new Map<string, string>();

configureStore({
  isShellWindow: () => false,
  server: {
    async getMemo(name: string) {
      const content = contents.get(name);
      if (content === undefined) throw new Error(`memo not found: ${name}`);
      return create(MemoSchema, { name, content });
    },
  } as never,
});
setLocalStoreUser("users/1");

const state = { pushOk: true, pushes: [] as string[] };
provideNeighbours({
  sync: {
    pushMemo: async (name: string) => {
      state.pushes.push(name);
      return state.pushOk;
    },
  },
});

// One cache for the page's life, as the app has: the dialog's choices live in it between openings.
const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
let root: Root | null = null;

function render(dialog: ReactNode) {
  root ??= createRoot(document.getElementById("root")!);
  root.render(
    <QueryClientProvider client={client}>
      <MemoryRouter>
        {dialog}
        <Toaster />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

window.split = {
  seed: (uid, content) => void contents.set(`memos/${uid}`, content),
  open: (uid, disposition = "keep") => render(<LuhmannSplitDialog key={Math.random()} memoName={`memos/${uid}`} defaultDisposition={disposition} onClose={() => window.split.close()} />),
  close: () => render(null),
  get pushOk() {
    return state.pushOk;
  },
  set pushOk(v: boolean) {
    state.pushOk = v;
  },
  pushes: state.pushes,
  toasts: () => [...document.querySelectorAll("[role=status] > span")].map((e) => e.textContent ?? ""),
  clickToast: (label) => [...document.querySelectorAll<HTMLButtonElement>("[role=status] button")].find((b) => b.textContent === label)?.click(),
};

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    document.body.dataset.ready = "1";
  });
