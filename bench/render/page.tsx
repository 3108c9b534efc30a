// Benchmark page: the memo renderer against the bare remark/rehype pipeline on the same texts, card
// rendering, and frame times while scrolling a 10,000-memo virtual list.
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { useRef } from "react";
import { QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter } from "react-router";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, State, type Memo } from "@quorvale/proto";
import i18n from "i18next";
import { unified } from "unified";
import remarkParse from "remark-parse";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkRehype from "remark-rehype";
import rehypeRaw from "rehype-raw";
import rehypeSanitize from "rehype-sanitize";
import rehypeKatex from "rehype-katex";
import "./page.css";
import { initI18n } from "../../web/src/i18n";
import { queryClient } from "../../web/src/store";
import { loadRendererParts, renderMemoTreeUncached } from "../../web/src/render/pipeline";
import { MemoContent } from "../../web/src/render/MemoContent";
import { MemoView } from "../../web/src/memo/MemoView";
import { VirtualMemoList } from "../../web/src/memo/VirtualMemoList";
import { bigMemo, cardPage, listMemo } from "./corpus";

const bare = unified().use(remarkParse).use(remarkGfm).use(remarkMath).use(remarkRehype, { allowDangerousHtml: true }).use(rehypeRaw).use(rehypeSanitize).use(rehypeKatex).freeze();
const runBare = (t: string) => bare.runSync(bare.parse(t));
const runOurs = (t: string) => renderMemoTreeUncached(t, { paragraphSpacing: "normal" });

/** Times both pipelines on the same input, alternating runs so that both see the same machine load. */
function timePair(ours: () => void, bare: () => void, runs: number): { ours: number[]; bare: number[] } {
  for (let i = 0; i < 5; i++) {
    ours();
    bare();
  }
  const out = { ours: [] as number[], bare: [] as number[] };
  for (let i = 0; i < runs; i++) {
    const order: Array<["ours" | "bare", () => void]> = i % 2 ? [["ours", ours], ["bare", bare]] : [["bare", bare], ["ours", ours]];
    for (const [name, fn] of order) {
      const t0 = performance.now();
      fn();
      out[name].push(performance.now() - t0);
    }
  }
  return out;
}

const Providers = ({ children }: { children: React.ReactNode }) => (
  <QueryClientProvider client={queryClient}>
    <MemoryRouter>{children}</MemoryRouter>
  </QueryClientProvider>
);

declare global {
  interface Window {
    bench: {
      pipelines: (runs: number) => Record<string, { ours: number[]; bare: number[] }>;
      mountCards: (runs: number) => Promise<number[]>;
      scroll: (frames: number, step: number, plain?: boolean) => Promise<{ deltas: number[]; work: number[]; scrollTop: number; mounted: number; first: string }>;
    };
    benchReady: boolean;
  }
}

const root = createRoot(document.getElementById("root")!);

function ScrollList({ memos, plain }: { memos: Memo[]; plain?: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  const rows = memos.map((m) => ({ kind: "memo" as const, key: m.name, memo: m }));
  return (
    <div ref={ref} id="scroller" style={{ height: "100%", overflowY: "auto" }}>
      <VirtualMemoList rows={rows} scrollRef={ref} renderMemo={(m) => (plain ? <div className="memo-card whitespace-pre-line rounded-lg p-3" data-memo-name={m.name}>{m.content}</div> : <MemoView memo={m} compact fold />)} renderHeader={() => null} />
    </div>
  );
}

window.bench = {
  pipelines(runs) {
    const big = bigMemo();
    const page = cardPage();
    return {
      "100 KB memo (table + 100 formulas)": timePair(() => runOurs(big), () => runBare(big), runs),
      "page of 16 cards": timePair(() => page.forEach(runOurs), () => page.forEach(runBare), runs * 3),
    };
  },
  async mountCards(runs) {
    const page = cardPage();
    const out: number[] = [];
    for (let r = 0; r < runs + 2; r++) {
      const t0 = performance.now();
      flushSync(() =>
        root.render(
          <Providers>
            {page.map((c, i) => (
              <MemoContent key={`${r}-${i}`} content={c} compact foldedTagRow />
            ))}
          </Providers>,
        ),
      );
      document.body.offsetHeight;
      if (r >= 2) out.push(performance.now() - t0);
    }
    return out;
  },
  async scroll(frames, step, plain) {
    const memos = Array.from({ length: 10_000 }, (_, i) =>
      create(MemoSchema, { name: `memos/m${i}`, content: listMemo(i), state: State.NORMAL, createTime: { seconds: BigInt(1_700_000_000 - i * 60), nanos: 0 } as never }),
    );
    flushSync(() =>
      root.render(
        <Providers>
          <ScrollList key={plain ? "plain" : "cards"} memos={memos} plain={plain} />
        </Providers>,
      ),
    );
    await new Promise((r) => setTimeout(r, 500));
    const scroller = document.getElementById("scroller")!;
    const deltas: number[] = [];
    // The main thread's share of a frame, free of the display's frame rate: from the frame's start (the
    // list answers the scroll event before the animation callbacks) to the new rows laid out.
    const work: number[] = [];
    await new Promise<void>((resolve) => {
      let last = performance.now();
      let n = 0;
      const tick = (now: number) => {
        if (n > 0) {
          deltas.push(now - last);
          document.body.getBoundingClientRect();
          work.push(performance.now() - now);
        }
        last = now;
        scroller.scrollTop += step;
        if (++n > frames) resolve();
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const cards = [...scroller.querySelectorAll("[data-memo-name]")];
    return { deltas, work, scrollTop: scroller.scrollTop, mounted: cards.length, first: cards[0]?.getAttribute("data-memo-name") ?? "" };
  },
};

// The renderer's late parts (typesetter, HTML parser) are here before anything is measured.
Promise.all([initI18n(), loadRendererParts()]).then(async () => {
  await i18n.changeLanguage("en");
  window.benchReady = true;
});
