// "/weread/book/:bookId": the book's header and five tabs (overview, cards, insights, relations, changes),
// the AI results generated as jobs the page follows, and the actions memo the suggestions land in.
import { useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { NavLink, useLocation, useNavigate, useParams } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, Visibility, type Memo } from "@quorvale/proto";
import { aiErrorMessage, aiCodeMessage } from "../ai/errors";
import { toast } from "../frame/toast";
import { saveBytes } from "../memo/download";
import { useCreateMemo, useMemos } from "../memo/queries";
import { useCurrentUser } from "../api/session/AuthProvider";
import { memoKeys } from "../store";
import { ROUTES } from "../frame/routes/constants";
import { useBookInfo, useBookMemos, useShelfBooks } from "./api";
import { changeState, type ActionRecord } from "./actionsMemo";
import { cardsMarkdown, exportFileName, insightNote, insightSaved, isProgressItem, savedNotesRequest, stageLabelKey } from "./cards";
import { bookState } from "./rules";
import { AI_KINDS, jobKey, readingAI, resultKey, useReadingAIJob, type AiKindName, type JobStatus } from "./readingAI";
import { BookCover } from "./ShelfPage";
import { openDeepLink, ReadingSourceCard } from "./ReadingSourceCard";
import { useReadingActions } from "./useReadingActions";
import { ReadingMemosDialog } from "./ReadingBookSection";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const TABS = ["overview", "cards", "insights", "relations", "changes"] as const;
type Tab = (typeof TABS)[number];
const FAIL_KEYS: Record<AiKindName, string> = {
  nextSteps: "weread-book.next-generate-failed",
  insights: "weread-insights.generate-failed",
  relations: "weread-relations.generate-failed",
  changes: "weread-changes.generate-failed",
};
const BUSY_KEYS: Record<AiKindName, string> = {
  nextSteps: "weread-book.next-generating",
  insights: "weread-insights.generating",
  relations: "weread-relations.generating",
  changes: "weread-changes.generating",
};
const DAY_MS = 86_400_000;

function useResult(k: AiKindName, bookId: string) {
  return useQuery({ queryKey: resultKey(k, bookId), queryFn: () => readingAI.read<Json>(k, bookId), staleTime: 60_000, refetchOnWindowFocus: false });
}

/** Generation: one request or job at a time; a 202 starts following the job, a 200 is the result. */
function useGenerate(k: AiKindName, bookId: string) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const job = useReadingAIJob(k, bookId);
  const [sending, setSending] = useState(false);
  const generating = sending || job?.state === "generating";
  const run = async (force = false) => {
    if (generating) return;
    setSending(true);
    try {
      const answer = await readingAI.generate(k, bookId, force);
      if (answer.queued) client.setQueryData(jobKey(k, bookId), answer.status);
      else client.setQueryData(resultKey(k, bookId), answer.result);
    } catch (e) {
      toast.error(aiErrorMessage(t, e, FAIL_KEYS[k]));
    } finally {
      setSending(false);
    }
  };
  return { job, generating, run };
}

function JobLine({ k, job, generating, onRetry }: { k: AiKindName; job: JobStatus | undefined; generating: boolean; onRetry: () => void }) {
  const { t } = useTranslation();
  if (job?.state === "failed") {
    return (
      <div data-testid={`job-failed-${k}`} className="rounded border border-destructive/40 p-3 text-sm">
        <p className="font-medium">{t("reading-ai-job.failed")}</p>
        <p className="text-muted-foreground">{aiCodeMessage(t, job.errorCode, "reading-ai-job.failed")}</p>
        <button type="button" data-testid={`job-retry-${k}`} className="mt-1 text-primary" onClick={onRetry}>
          {t("reading-ai-job.retry")}
        </button>
      </div>
    );
  }
  if (!generating) return null;
  const label = job?.stage ? stageLabelKey(job.stage) : null;
  return (
    <p data-testid={`job-stage-${k}`} data-stage={job?.stage ?? ""} className="text-sm text-muted-foreground">
      {t(label ?? BUSY_KEYS[k])}
    </p>
  );
}

const shortDate = (sec: number) => (sec > 0 ? new Date(sec * 1000).toLocaleDateString(undefined, { month: "short", day: "numeric" }) : "");

export default function BookPage() {
  const { t } = useTranslation();
  const { bookId = "" } = useParams();
  const location = useLocation();
  const base = `/weread/book/${encodeURIComponent(bookId)}`;
  const tab: Tab = (TABS.find((x) => x !== "overview" && location.pathname.endsWith(`/${x}`)) ?? "overview") as Tab;
  const shelf = useShelfBooks({ importing: false });
  const memos = useBookMemos(bookId);
  const info = useBookInfo(bookId);
  const results = {
    nextSteps: useResult("nextSteps", bookId),
    insights: useResult("insights", bookId),
    relations: useResult("relations", bookId),
    changes: useResult("changes", bookId),
  };
  const gens = {
    nextSteps: useGenerate("nextSteps", bookId),
    insights: useGenerate("insights", bookId),
    relations: useGenerate("relations", bookId),
    changes: useGenerate("changes", bookId),
  };
  const [allOpen, setAllOpen] = useState(false);
  const book = shelf.data?.find((b) => b.bookId === bookId);
  const list = memos.data ?? [];
  const cards = list.filter((m) => !isProgressItem(m.reading));
  const first = list.find((m) => m.reading?.bookTitle)?.reading;
  const title = book?.title ?? first?.bookTitle ?? "";
  const author = book?.author ?? first?.author ?? "";
  const deepLink = list.find((m) => m.reading?.deepLink)?.reading?.deepLink;

  if (memos.isError) {
    return (
      <div data-testid="book-load-failed" className="p-6 text-sm">
        {t("weread-book.load-failed")}{" "}
        <button type="button" className="text-primary" onClick={() => void memos.refetch()}>
          {t("weread-book.retry")}
        </button>
      </div>
    );
  }

  const category = (info.data?.category || book?.category || "").split("-").slice(0, 2).join(" · ");
  const lastNote = Math.max(0, ...cards.map((m) => Number(m.createTime?.seconds ?? 0)));
  const sinceDays = lastNote > 0 ? Math.floor((Date.now() - lastNote * 1000) / DAY_MS) : null;
  const sharedDays = new Set(cards.filter((m) => m.createTime).map((m) => new Date(Number(m.createTime!.seconds) * 1000).toDateString())).size;
  const newestIsProgress = isProgressItem(list[0]?.reading);
  const counts: Record<Tab, number | null> = {
    overview: null,
    cards: list.length - (newestIsProgress ? 1 : 0),
    insights: (results.insights.data?.insights ?? []).length,
    relations: (results.relations.data?.relations ?? []).filter((r: Json) => r.status !== "adopted" && r.status !== "ignored").length,
    changes: (results.changes.data?.changes ?? []).length,
  };
  const tabKind: Partial<Record<Tab, AiKindName>> = { insights: "insights", relations: "relations", changes: "changes" };

  return (
    <div data-testid="weread-book-page" className="mx-auto w-full max-w-4xl px-4 py-4">
      <header className="mb-4 flex gap-4">
        <button type="button" className="w-24 shrink-0" onClick={() => openDeepLink(deepLink)} disabled={!deepLink}>
          <BookCover book={{ bookId, title, coverUrl: book?.coverUrl }} />
        </button>
        <div className="flex-1 space-y-1">
          <h1 data-testid="book-title" className="text-lg font-semibold">
            {title}
          </h1>
          <p className="text-sm text-muted-foreground">{author}</p>
          <p className="text-xs text-muted-foreground">
            {category}
            {book && ` · ${t(`weread-shelf.tab-${bookState(book)}`)}`}
          </p>
          {book && book.progress > 0 && (
            <div className="h-1 w-40 overflow-hidden rounded bg-muted">
              <div className="h-full bg-primary" style={{ width: `${Math.min(100, book.progress)}%` }} />
            </div>
          )}
          <p className="text-xs text-muted-foreground">
            {sinceDays !== null && (sinceDays === 0 ? t("weread-book.last-read-today") : t("weread-book.last-read", { days: sinceDays, count: sinceDays }))}
            {memos.isSuccess && sharedDays > 0 && ` · ${t("weread-book.shared-days", { days: sharedDays, count: sharedDays })}`}
          </p>
          {deepLink && (
            <button type="button" className="text-xs text-primary" onClick={() => openDeepLink(deepLink)}>
              {t("weread-book.continue-badge")}
            </button>
          )}
        </div>
      </header>
      <nav className="mb-4 flex gap-2 border-b border-border">
        {TABS.map((x) => {
          const kind = tabKind[x];
          const busy = kind ? gens[kind].generating : false;
          return (
            <NavLink key={x} to={x === "overview" ? base : `${base}/${x}`} end data-testid={`book-tab-${x}`} className={`px-3 py-2 text-sm ${tab === x ? "border-b-2 border-primary font-medium" : ""}`}>
              {t(`weread-book.tab-${x}`)}
              {counts[x] !== null && ` ${counts[x]}`}
              {busy && <span className="ml-1 text-xs text-muted-foreground">{t("reading-ai-job.tab-busy")}</span>}
            </NavLink>
          );
        })}
      </nav>
      {tab === "overview" && (
        <Overview
          bookId={bookId}
          title={title}
          intro={info.data?.intro ?? ""}
          themes={results.insights.data?.themes ?? []}
          cards={cards}
          insights={(results.insights.data?.insights ?? []).slice(0, 2)}
          steps={results.nextSteps.data}
          gen={gens.nextSteps}
          onAll={() => setAllOpen(true)}
          total={cards.length}
        />
      )}
      {tab === "cards" && <CardsTab title={title} cards={cards} />}
      {tab === "insights" && <InsightsTab bookId={bookId} result={results.insights.data} gen={gens.insights} />}
      {tab === "relations" && <RelationsTab bookId={bookId} result={results.relations.data} gen={gens.relations} />}
      {tab === "changes" && <ChangesTab bookId={bookId} title={title} result={results.changes.data} gen={gens.changes} />}
      {allOpen && <ReadingMemosDialog target={{ bookId }} onClose={() => setAllOpen(false)} />}
    </div>
  );
}

function GenerateBar({ k, gen, label }: { k: AiKindName; gen: ReturnType<typeof useGenerate>; label: string }) {
  return (
    <div className="mb-3 space-y-2">
      <button type="button" data-testid={`generate-${k}`} disabled={gen.generating} onClick={() => void gen.run(k === "nextSteps")} className="rounded-md border border-border px-3 py-1 text-sm disabled:opacity-50">
        {label}
      </button>
      <JobLine k={k} job={gen.job} generating={gen.generating} onRetry={() => void gen.run(k === "nextSteps")} />
    </div>
  );
}

function Section({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section className="mb-5">
      <h2 className="mb-2 text-sm font-medium text-muted-foreground">{label}</h2>
      {children}
    </section>
  );
}

function Overview(props: {
  bookId: string;
  title: string;
  intro: string;
  themes: string[];
  cards: Memo[];
  insights: Json[];
  steps: Json | undefined;
  gen: ReturnType<typeof useGenerate>;
  onAll: () => void;
  total: number;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { actions, addAction } = useReadingActions();
  const steps: Json[] = props.steps?.steps ?? [];
  const thin = props.steps?.reason === "thin_material";
  const byTitle = new Map(actions.map((a) => [a.title, a] as const));
  const inMemo = steps.filter((s) => byTitle.has(String(s.action).replace(/\s+/g, " ").trim()));
  const add = async (s: Json) => {
    try {
      await addAction({ title: String(s.action), source: t("weread-book.next-action-source", { book: props.title }) });
    } catch {
      toast.error(t("weread-book.next-add-failed"));
    }
  };
  return (
    <div>
      <Section label={t("weread-book.intro-label")}>
        <p className="text-sm">{props.intro}</p>
        {props.themes.length > 0 && <p className="mt-1 text-xs text-muted-foreground">{props.themes.join(" · ")}</p>}
      </Section>
      <Section label={t("weread-book.recent-label")}>
        <div className="space-y-3">
          {props.cards.slice(0, 3).map((m) => (
            <div key={m.name} className="rounded-lg border border-border p-3">
              <ReadingSourceCard memo={m} compact />
            </div>
          ))}
        </div>
        <button type="button" className="mt-2 text-sm text-primary" onClick={props.onAll}>
          {t("weread-book.view-all-count", { total: props.total, count: props.total })}
        </button>
      </Section>
      <Section label={t("weread-book.insights-label")}>
        {props.insights.map((i, n) => (
          <p key={n} className="text-sm">
            <b>{i.title}</b> {i.description}
          </p>
        ))}
      </Section>
      {!(thin && steps.length === 0 && !props.gen.job) && (
        <Section label={t("weread-book.next-title")}>
          <p className="mb-2 text-xs text-muted-foreground">{t("weread-book.next-hint", { total: steps.length, count: steps.length })}</p>
          <GenerateBar k="nextSteps" gen={props.gen} label={t("weread-book.next-generate")} />
          {thin && steps.length === 0 && <p className="text-sm text-muted-foreground">{t("weread-book.next-thin")}</p>}
          {steps.map((s, n) => {
            const a: ActionRecord | undefined = byTitle.get(String(s.action).replace(/\s+/g, " ").trim());
            return (
              <div key={n} data-testid="next-step" className="mb-2 rounded-lg border border-border p-3 text-sm">
                <p className="font-medium">{s.action}</p>
                <p className="text-xs text-muted-foreground">
                  {t("weread-book.next-basis", { verb: t(s.thought ? "weread-book.next-verb-thought" : "weread-book.next-verb-quote"), text: s.thought ?? s.quote ?? "" })} {shortDate(Number(s.dateTs ?? 0))}
                </p>
                <div className="mt-1 flex gap-3 text-xs">
                  {s.memo && (
                    <button type="button" className="text-primary" onClick={() => navigate(`/memos/${String(s.memo).replace(/^memos\//, "")}`)}>
                      {t("weread-book.next-ref-chapter")}
                    </button>
                  )}
                  {s.refBookId && (
                    <button type="button" className="text-primary" onClick={() => navigate(`/weread/book/${encodeURIComponent(s.refBookId)}`)}>
                      {t("weread-book.next-ref-book", { book: s.refBook ?? "" })}
                    </button>
                  )}
                  <span className="flex-1" />
                  {a ? (
                    <button type="button" data-testid="next-added" className="text-primary" onClick={() => navigate(ROUTES.TODO)}>
                      {a.checked ? t("weread-book.next-done") : t("weread-book.next-added")}
                    </button>
                  ) : (
                    <button type="button" data-testid="next-add" className="text-primary" onClick={() => void add(s)}>
                      {t("weread-book.next-add")}
                    </button>
                  )}
                </div>
              </div>
            );
          })}
          {steps.length > 0 && <p className="text-xs text-muted-foreground">{t("weread-book.next-echo", { total: steps.length, done: inMemo.length })}</p>}
        </Section>
      )}
    </div>
  );
}

function CardsTab({ title, cards }: { title: string; cards: Memo[] }) {
  const { t } = useTranslation();
  const exportCards = async () => {
    const heading = t("weread-card.export-heading", { book: title });
    const text = cardsMarkdown(
      cards.map((m) => ({ quote: m.reading?.quote ?? "", thought: m.reading?.thought ?? "", chapter: m.reading?.chapterTitle ?? "", created: Number(m.createTime?.seconds ?? 0) })),
      { heading, chapter: t("weread-card.export-chapter"), date: t("weread-card.export-date"), thought: t("weread-card.export-thought") },
    );
    try {
      await saveBytes(new TextEncoder().encode(text) as Uint8Array<ArrayBuffer>, exportFileName(heading));
    } catch (e) {
      toast.error(e instanceof Error ? e.message : String(e));
    }
  };
  return (
    <div>
      <button type="button" data-testid="cards-export" onClick={() => void exportCards()} className="mb-3 rounded-md border border-border px-3 py-1 text-sm">
        {t("weread-card.export")}
      </button>
      <div className="space-y-3">
        {cards.map((m) => (
          <div key={m.name} data-testid="book-card" className="rounded-lg border border-border p-3">
            <ReadingSourceCard memo={m} />
          </div>
        ))}
      </div>
    </div>
  );
}

function InsightsTab({ bookId, result, gen }: { bookId: string; result: Json | undefined; gen: ReturnType<typeof useGenerate> }) {
  const { t } = useTranslation();
  const createMemo = useCreateMemo();
  const client = useQueryClient();
  const userId = useCurrentUser()?.name.replace(/^users\//, "");
  const notesRequest = useMemo(() => savedNotesRequest(userId), [userId]);
  const notes = useMemos(notesRequest).data?.memos ?? [];
  const [openIdx, setOpenIdx] = useState<number | null>(null);
  const [saving, setSaving] = useState<number | null>(null);
  const insights: Json[] = result?.insights ?? [];
  const save = async (i: Json, n: number) => {
    if (saving !== null) return;
    setSaving(n);
    try {
      await createMemo.mutateAsync(create(MemoSchema, { content: insightNote(i as never), visibility: Visibility.PRIVATE }));
      toast.success(t("weread-insights.saved"));
    } catch {
      toast.error(t("weread-insights.save-failed"));
    } finally {
      await client.invalidateQueries({ queryKey: memoKeys.list(notesRequest) });
      setSaving(null);
    }
  };
  return (
    <div data-book={bookId}>
      <GenerateBar k="insights" gen={gen} label={t("weread-insights.generate")} />
      {insights.map((i, n) => {
        const srcs: Json[] = i.sources ?? [];
        return (
          <div key={n} data-testid="insight" className="mb-3 rounded-lg border border-border p-3 text-sm">
            <p className="font-medium">
              {n + 1}. {i.title}
            </p>
            <p>{i.description}</p>
            <div className="mt-1 flex gap-3 text-xs">
              <button type="button" className="text-primary" onClick={() => setOpenIdx(openIdx === n ? null : n)}>
                {t("weread-insights.src-cards", { count: new Set(srcs.map((s) => s.memo)).size })}
              </button>
              {insightSaved({ title: String(i.title ?? ""), sources: srcs.filter((x) => typeof x.memo === "string") as { memo: string }[] }, notes) ? (
                <span className="text-muted-foreground" data-testid="insight-saved">
                  {t("weread-insights.saved")}
                </span>
              ) : (
                <button type="button" className="text-primary disabled:opacity-50" data-testid="insight-save" disabled={saving !== null} onClick={() => void save(i, n)}>
                  {t("weread-insights.save-note")}
                </button>
              )}
            </div>
            {openIdx === n &&
              srcs.map((s, k) => (
                <p key={k} className="mt-1 text-xs text-muted-foreground">
                  「{s.quote}」{s.chapter ? ` · ${s.chapter}` : ""}
                </p>
              ))}
          </div>
        );
      })}
    </div>
  );
}

function RelationsTab({ bookId, result, gen }: { bookId: string; result: Json | undefined; gen: ReturnType<typeof useGenerate> }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const all: Json[] = [...(result?.relations ?? []), ...(result?.crossBook ?? [])];
  const groups: [string, Json[]][] = [
    ["adopted", all.filter((r) => r.status === "adopted")],
    ["pending", all.filter((r) => r.status !== "adopted" && r.status !== "ignored")],
    ["ignored", all.filter((r) => r.status === "ignored")],
  ];
  const act = async (action: "adopt" | "ignore" | "revoke" | "unignore", r: Json) => {
    try {
      await readingAI.relationAction(action, r.cardMemo, r.memo);
    } catch {
      toast.error(t("weread-relations.action-failed"));
    }
    void client.invalidateQueries({ queryKey: resultKey("relations", bookId) });
  };
  return (
    <div>
      <GenerateBar k="relations" gen={gen} label={t("weread-relations.generate")} />
      {groups.map(([g, rs]) =>
        rs.length === 0 ? null : (
          <Section key={g} label={t(`weread-relations.group-${g}`)}>
            {rs.map((r, n) => (
              <div key={n} data-testid={`relation-${g}`} className="mb-2 rounded-lg border border-border p-3 text-sm">
                <p>
                  {r.relation} · {r.title ?? r.memo}
                </p>
                <p className="text-xs text-muted-foreground">{r.reason}</p>
                <div className="mt-1 flex gap-3 text-xs">
                  {g === "pending" && (
                    <>
                      <button type="button" onClick={() => void act("ignore", r)}>
                        {t("weread-relations.ignore")}
                      </button>
                      <button type="button" className="text-primary" onClick={() => void act("adopt", r)}>
                        {t("weread-relations.adopt")}
                      </button>
                    </>
                  )}
                  {g === "adopted" && (
                    <button type="button" onClick={() => void act("revoke", r)}>
                      {t("weread-relations.revoke")}
                    </button>
                  )}
                  {g === "ignored" && (
                    <button type="button" onClick={() => void act("unignore", r)}>
                      {t("weread-relations.undo")}
                    </button>
                  )}
                </div>
              </div>
            ))}
          </Section>
        ),
      )}
    </div>
  );
}

function ChangesTab({ bookId, title, result, gen }: { bookId: string; title: string; result: Json | undefined; gen: ReturnType<typeof useGenerate> }) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const { actions, addAction } = useReadingActions();
  const changes: Json[] = result?.changes ?? [];
  const list = useMemo(() => new Intl.ListFormat(i18n.language, { style: "narrow", type: "conjunction" }), [i18n.language]);
  const swap = async (c: Json) => {
    try {
      client.setQueryData(resultKey("changes", bookId), await readingAI.swapSuggestion(bookId, c.title));
    } catch (e) {
      toast.error(aiErrorMessage(t, e, "weread-changes.generate-failed"));
    }
  };
  return (
    <div>
      <GenerateBar k="changes" gen={gen} label={t("weread-changes.generate")} />
      {changes.length === 0 && result?.reason && <p className="text-sm text-muted-foreground">{t(`weread-changes.reason-${result.reason}`)}</p>}
      {changes.map((c, n) => {
        const st = changeState(actions, c.suggestion?.title ?? "", c.suggestionHistory ?? []);
        return (
          <div key={n} data-testid="change" className="mb-3 rounded-lg border border-border p-3 text-sm">
            <p className="font-medium">
              {c.title} <span className="text-xs text-muted-foreground">{st.state === "done" ? t("weread-changes.tag-done") : t("weread-changes.tag-wait")}</span>
            </p>
            <div className="mt-1 grid grid-cols-2 gap-2 text-xs">
              <p>{c.past}</p>
              <p>{c.now}</p>
            </div>
            <p className="mt-1 text-xs text-muted-foreground">{list.format((c.keywords ?? []).map(String))}</p>
            {st.state === "done" && st.action?.update && <p className="mt-1 text-xs">{t("weread-changes.feedback", { update: st.action.update })}</p>}
            {st.state !== "done" && c.suggestion && (
              <div className="mt-2 rounded bg-muted p-2 text-xs">
                <p className="font-medium">{c.suggestion.title}</p>
                <p>{c.suggestion.description}</p>
                <div className="mt-1 flex gap-3">
                  {st.state === "todo" && (
                    <button type="button" className="text-primary" onClick={() => void addAction({ title: c.suggestion.title, source: t("weread-changes.action-source", { book: title, change: c.title }) }).catch(() => toast.error(t("weread-book.next-add-failed")))}>
                      {t("weread-changes.add-action")}
                    </button>
                  )}
                  <button type="button" onClick={() => void swap(c)}>
                    {t("weread-changes.swap")}
                  </button>
                </div>
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
