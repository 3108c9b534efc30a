// "/weread": the connect card, the not-started card, or the shelf of imported books with its tabs, search
// and the nudge for long-idle want-to-read books.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import type { ReadingBook, ReadingSource } from "@quorvale/proto";
import { READING_SYNC_SETTINGS } from "../frame/routes/constants";
import { useReadingSources, useShelfBooks, useWereadSyncCompletion, wereadOf } from "./api";
import { useReadingActions } from "./useReadingActions";
import { ConnectCard, NotStartedCard } from "./workspaceState";
import { bookInPeriod, bookState, coverColors, idleWantBooks, workspaceState, type BookState } from "./rules";

const TABS = ["all", "reading", "done", "want"] as const;
type Tab = (typeof TABS)[number];
const DAY_MS = 86_400_000;

export function BookCover({ book, className = "" }: { book: { bookId: string; title: string; coverUrl?: string }; className?: string }) {
  if (book.coverUrl) return <img src={book.coverUrl} alt="" className={`aspect-[3/4] w-full rounded object-cover ${className}`} />;
  const [a, b] = coverColors(book.bookId);
  return (
    <div data-testid="cover-placeholder" className={`flex aspect-[3/4] w-full items-end rounded p-2 text-xs font-medium text-white ${className}`} style={{ background: `linear-gradient(155deg, ${a}, ${b})` }}>
      {book.title}
    </div>
  );
}

const bookPath = (id: string) => `/weread/book/${encodeURIComponent(id)}`;

export default function ShelfPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const sources = useReadingSources();
  const source = wereadOf(sources.data);
  useWereadSyncCompletion(source);
  const state = workspaceState(sources.isPending, sources.isError, source);
  const [searching, setSearching] = useState(false);

  return (
    <div data-testid="weread-page" className="mx-auto w-full max-w-5xl px-4 py-4">
      <header className="mb-3 flex items-center gap-2">
        <h1 className="flex-1 text-lg font-semibold">{t("weread-shelf.title")}</h1>
        {state === "shelf" && (
          <>
            <button type="button" data-testid="weread-config" className="rounded px-2 py-1 text-sm hover:bg-muted" onClick={() => navigate(READING_SYNC_SETTINGS)}>
              {t("weread-shelf.config-entry")}
            </button>
            <button type="button" data-testid="weread-search" className="rounded px-2 py-1 text-sm hover:bg-muted" onClick={() => setSearching(true)}>
              {t("common.search")}
            </button>
          </>
        )}
      </header>
      {state === "loading" && (
        <div className="space-y-2">
          {[70, 50, 60].map((w) => (
            <div key={w} className="h-3 rounded bg-muted" style={{ width: `${w}%` }} />
          ))}
          {sources.isError && (
            <button type="button" onClick={() => void sources.refetch()} className="text-sm text-primary">
              {t("common.retry")}
            </button>
          )}
        </div>
      )}
      {state === "connect" && <ConnectCard />}
      {(state === "notStarted" || state === "syncing") && source && <NotStartedCard source={source} />}
      {state === "shelf" && source && <Shelf source={source} searching={searching} onCloseSearch={() => setSearching(false)} />}
    </div>
  );
}

function Shelf({ source, searching, onCloseSearch }: { source: ReadingSource; searching: boolean; onCloseSearch: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const books = useShelfBooks({ importing: source.syncing });
  const [tab, setTab] = useState<Tab>("all");
  const start = Number(source.timeFrom) > 0 ? new Date(Number(source.timeFrom) * 1000) : null;
  const onShelf = useMemo(
    () => (books.data ?? []).filter((b) => b.syncedCount > 0 && bookInPeriod(b, start, source.contentScope === "thoughts" ? "thoughts" : "all")),
    [books.data, start?.getTime(), source.contentScope], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const counts = useMemo(() => {
    const c: Record<Tab, number> = { all: onShelf.length, reading: 0, done: 0, want: 0 };
    for (const b of onShelf) c[bookState(b) as BookState]++;
    return c;
  }, [onShelf]);
  const inTab = onShelf.filter((b) => tab === "all" || bookState(b) === tab);
  const swipe = useRef<{ x: number; y: number; axis: "" | "x" | "y" } | null>(null);
  const move = (dir: number) => setTab((cur) => TABS[Math.min(TABS.length - 1, Math.max(0, TABS.indexOf(cur) + dir))]!);

  return (
    <div
      onTouchStart={(e) => (swipe.current = { x: e.touches[0]!.clientX, y: e.touches[0]!.clientY, axis: "" })}
      onTouchMove={(e) => {
        const s = swipe.current;
        if (!s || s.axis) return;
        const dx = e.touches[0]!.clientX - s.x;
        const dy = e.touches[0]!.clientY - s.y;
        if (Math.hypot(dx, dy) >= 8) s.axis = Math.abs(dx) > Math.abs(dy) ? "x" : "y";
      }}
      onTouchEnd={(e) => {
        const s = swipe.current;
        swipe.current = null;
        if (!s || s.axis !== "x") return;
        const dx = e.changedTouches[0]!.clientX - s.x;
        if (Math.abs(dx) >= 56) move(dx < 0 ? 1 : -1);
      }}
    >
      {source.syncing && (
        <div data-testid="weread-importing" className="mb-3 rounded bg-muted px-3 py-2 text-sm">
          {t("weread-shelf.importing-band")}
        </div>
      )}
      <nav className="mb-3 flex gap-2">
        {TABS.map((id) => (
          <button key={id} type="button" data-testid={`shelf-tab-${id}`} onClick={() => setTab(id)} className={`rounded-full px-3 py-1 text-sm ${tab === id ? "bg-primary text-white" : "bg-muted"}`}>
            {t(`weread-shelf.tab-${id}`)} {counts[id]}
          </button>
        ))}
      </nav>
      {books.isPending ? (
        <div className="grid grid-cols-3 gap-4 @md:grid-cols-4">
          {[0, 1, 2].map((i) => (
            <div key={i} className="aspect-[3/4] rounded bg-muted" />
          ))}
        </div>
      ) : books.isError ? (
        <div className="text-sm">
          {t("weread-shelf.load-failed")}{" "}
          <button type="button" className="text-primary" onClick={() => void books.refetch()}>
            {t("weread-shelf.retry")}
          </button>
        </div>
      ) : (
        <>
          <IdleNudge books={books.data ?? []} />
          {inTab.length === 0 ? (
            <div data-testid="shelf-empty" className="py-10 text-center">
              <p className="font-medium">{t("weread-shelf.empty-title")}</p>
              <p className="text-sm text-muted-foreground">{t("weread-shelf.empty-desc")}</p>
            </div>
          ) : (
            <div className="grid grid-cols-3 gap-4 sm:grid-cols-4 md:grid-cols-5 lg:grid-cols-6">
              {inTab.map((b) => (
                <button key={b.bookId} type="button" data-testid="shelf-book" data-book-id={b.bookId} onClick={() => navigate(bookPath(b.bookId))} className="text-left">
                  <BookCover book={b} />
                  <span className="mt-1 line-clamp-2 block text-xs">{b.title}</span>
                </button>
              ))}
            </div>
          )}
        </>
      )}
      {searching && <ShelfSearch books={inTab} loading={books.isPending} failed={books.isError} onRetry={() => void books.refetch()} onClose={onCloseSearch} />}
    </div>
  );
}

function IdleNudge({ books }: { books: readonly ReadingBook[] }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { addAction } = useReadingActions();
  const idle = idleWantBooks(books, Date.now());
  const first = idle[0];
  if (!first) return null;
  const days = Math.floor((Date.now() - Number(first.firstSeenTime) * 1000) / DAY_MS);
  const start = async (e: React.MouseEvent) => {
    e.stopPropagation();
    await addAction({ title: `开始读《${first.title}》`, source: t("weread-want.action-source", { days, count: days }) }).catch(() => undefined);
    navigate(bookPath(first.bookId));
  };
  return (
    <div data-testid="idle-nudge" role="button" tabIndex={0} onClick={() => navigate(bookPath(first.bookId))} className="mb-4 flex items-center gap-3 rounded-lg border border-border p-3">
      <span className="flex flex-1 flex-col">
        <span className="text-sm font-medium">{t("weread-want.title", { n: idle.length })}</span>
        <span className="text-xs text-muted-foreground">{t("weread-want.desc", { book: first.title })}</span>
      </span>
      <button type="button" className="rounded-md bg-primary px-3 py-1 text-sm text-white" onClick={(e) => void start(e)}>
        {t("weread-want.start")}
      </button>
    </div>
  );
}

function ShelfSearch(props: { books: readonly ReadingBook[]; loading: boolean; failed: boolean; onRetry: () => void; onClose: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [q, setQ] = useState("");
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), 100);
    return () => clearTimeout(timer);
  }, []);
  const needle = q.trim().toLowerCase();
  const found = props.books.filter((b) => !needle || b.title.toLowerCase().includes(needle) || b.author.toLowerCase().includes(needle));
  return (
    <div data-testid="shelf-search" className="fixed inset-0 z-40 overflow-y-auto bg-background p-4">
      <div className="mb-3 flex gap-2">
        <input ref={input} value={q} onChange={(e) => setQ(e.target.value)} placeholder={t("weread-shelf.search-placeholder")} className="flex-1 rounded-md border border-border bg-background px-3 py-2 text-sm" />
        <button type="button" onClick={props.onClose} className="px-2 text-sm">
          {t("common.close")}
        </button>
      </div>
      {props.loading ? (
        <p className="text-sm">{t("weread-shelf.search-loading")}</p>
      ) : props.failed ? (
        <p className="text-sm">
          {t("weread-shelf.search-load-failed")}{" "}
          <button type="button" className="text-primary" onClick={props.onRetry}>
            {t("weread-shelf.retry")}
          </button>
        </p>
      ) : found.length === 0 ? (
        <div className="py-10 text-center">
          <p className="font-medium">{t("weread-shelf.empty-title")}</p>
          <p className="text-sm text-muted-foreground">{t("weread-shelf.empty-desc")}</p>
        </div>
      ) : (
        <div className="grid grid-cols-2 gap-4">
          {found.map((b) => (
            <button key={b.bookId} type="button" onClick={() => navigate(bookPath(b.bookId))} className="flex gap-2 text-left">
              <span className="w-16 shrink-0">
                <BookCover book={b} />
              </span>
              <span className="text-sm">
                {b.title}
                <span className="block text-xs text-muted-foreground">{b.author}</span>
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
