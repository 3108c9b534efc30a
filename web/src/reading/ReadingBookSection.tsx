// The reading memos dialog (the last round's or a book's, page by page, grouped by day) and the
// from-the-book section of a reading memo's detail view.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import type { Memo } from "@quorvale/proto";
import { Dialog } from "../frame/layout/Dialog";
import { useBookMemos, useReadingMemos } from "./api";
import { groupByDay, highlightColor, type GroupLabels } from "./cards";
import { openDeepLink, ReadingSourceCard } from "./ReadingSourceCard";
import { BookCover } from "./ShelfPage";
import { NS } from "./rules";

export function useGroupLabels(): GroupLabels {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  return {
    pinned: t("common.pinned"),
    today: t("common.today"),
    yesterday: t("common.yesterday"),
    recent7: t("memo.group-recent-7-days"),
    none: "—",
    date: (d, same) => d.toLocaleDateString(lang, same ? { weekday: "short", month: "short", day: "numeric" } : { year: "numeric", month: "short", day: "numeric" }),
    month: (d) => d.toLocaleDateString(lang, { year: "numeric", month: "long" }),
    year: (d) => String(d.getFullYear()),
  };
}

const created = (m: Memo) => Number(m.createTime?.seconds ?? 0) || undefined;

export function ReadingMemosDialog({ target, onClose }: { target: { round: true } | { bookId: string }; onClose: () => void }) {
  const { t } = useTranslation();
  const q = useReadingMemos(target);
  const labels = useGroupLabels();
  const memos = (q.data?.pages ?? []).flatMap((p) => p.memos);
  const rows = groupByDay(memos, created, { pinnedFirst: false, coarse: false, now: new Date(), labels });
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = end.current;
    if (!el) return;
    const io = new IntersectionObserver((e) => {
      if (e.some((x) => x.isIntersecting) && q.hasNextPage && !q.isFetchingNextPage) void q.fetchNextPage();
    });
    io.observe(el);
    return () => io.disconnect();
  }, [q]);
  return (
    <Dialog open onClose={onClose} width={560} closeOnEscape testId="reading-memos-dialog">
      <div className="flex max-h-[80vh] flex-col">
        <div className="flex justify-end border-b border-border px-4 py-2">
          <button type="button" onClick={onClose} className="text-sm text-muted-foreground">
            {t("common.close")}
          </button>
        </div>
        <div className="flex-1 overflow-y-auto p-3">
          {q.isError && (
            <p className="text-sm">
              {t(`${NS}.round-memos-load-failed`)}{" "}
              <button type="button" className="text-primary" onClick={() => void q.refetch()}>
                {t(`${NS}.retry`)}
              </button>
            </p>
          )}
          {q.isSuccess && memos.length === 0 && <p className="text-sm text-muted-foreground">{t(`${NS}.round-memos-empty`)}</p>}
          {rows.map((r, i) =>
            r.kind === "header" ? (
              <h4 key={`h-${r.key}`} className="mb-1 mt-3 text-xs text-muted-foreground">
                {r.label}
              </h4>
            ) : (
              <div key={r.memo.name || i} data-place={r.place} className="mb-2 rounded-lg border border-border p-3">
                <ReadingSourceCard memo={r.memo} compact inList />
              </div>
            ),
          )}
          <div ref={end} className="h-1" />
        </div>
      </div>
    </Dialog>
  );
}

/** Under a reading memo's detail: its book, and the other cards of the same chapter. */
export function ReadingBookSection({ memo }: { memo: Memo }) {
  const { t } = useTranslation();
  const r = memo.reading;
  const book = useBookMemos(r?.bookId ?? "");
  const [all, setAll] = useState(false);
  if (!r?.bookId) return null;
  const same = (book.data ?? []).filter((m) => m.name !== memo.name && m.reading?.chapterTitle === r.chapterTitle && (m.reading?.quote || m.reading?.thought));
  return (
    <section data-testid="reading-book-section" className="mt-4 space-y-2 rounded-lg border border-border p-3">
      <div className="flex items-center gap-3">
        <span className="w-10">
          <BookCover book={{ bookId: r.bookId, title: r.bookTitle, coverUrl: r.coverUrl }} />
        </span>
        <span className="flex-1 text-sm">
          {r.bookTitle}
          <span className="block text-xs text-muted-foreground">{r.author}</span>
        </span>
        {r.deepLink && (
          <button type="button" className="text-xs text-primary" onClick={() => openDeepLink(r.deepLink)}>
            {t("memo.reading-card.open-short")}
          </button>
        )}
      </div>
      {same.length > 0 && <h4 className="text-xs text-muted-foreground">{t("memo.reading-card.same-chapter")}</h4>}
      {same.map((m) => (
        <Link key={m.name} to={`/memos/${m.name.replace(/^memos\//, "")}`} className="flex gap-2 text-sm">
          <span className="w-[3px] shrink-0 rounded" style={{ background: (m.reading?.itemType === "highlight" && highlightColor(m.reading.colorStyle)) || "transparent" }} />
          <span className="line-clamp-2">{m.reading?.quote || m.reading?.thought}</span>
        </Link>
      ))}
      <button type="button" data-testid="reading-whole-book" onClick={() => setAll(true)} className="block text-xs text-primary">
        {t("memo.reading-card.whole-book", { count: book.data?.length ?? 0 })}
      </button>
      {all && <ReadingMemosDialog target={{ bookId: r.bookId }} onClose={() => setAll(false)} />}
    </section>
  );
}
