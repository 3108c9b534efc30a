// Choosing books: "bind" for the first selection (books in the chosen period and scope, on by default),
// "manage" afterwards (every book, as selected, with an on/off filter); each book's notes can be opened to
// exclude single notes.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import type { ReadingBook, ReadingNote, ReadingSource } from "@quorvale/proto";
import { readingSyncServiceClient } from "../api/services/readingSync";
import { Dialog } from "../frame/layout/Dialog";
import { toast } from "../frame/toast";
import { PROVIDER, readingKeys, useBookNotes } from "./api";
import { highlightColor } from "./cards";
import { classifyNote, hasRules, normaliseRules, NS, parseDay, pickerList, rulesEqual, toggleNote, type NoteRules } from "./rules";
import { showReadingError } from "./syncNowToast";

export interface BindChoices {
  /** "YYYY-MM-DD" or empty. */
  date: string;
  scope: string;
  cardMode: string;
}

const PAGE = 60;
const rulesOf = (b: ReadingBook): NoteRules => normaliseRules(b);

export function ReadingBookPicker(props: { open: boolean; mode: "bind" | "manage"; source: ReadingSource | undefined; choices?: BindChoices; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { open, mode } = props;
  const choices = props.choices ?? { date: "", scope: "all", cardMode: "highlight" };
  const books = useQuery({
    queryKey: readingKeys.books(mode),
    queryFn: async ({ signal }) => (await readingSyncServiceClient.listReadingBooks({ provider: PROVIDER, fillInfoLimit: 0 }, { signal })).books,
    enabled: open,
  });
  useEffect(() => {
    if (!open) void client.resetQueries({ queryKey: readingKeys.books(mode), exact: true });
  }, [open, mode, client]);

  const [toggles, setToggles] = useState<Map<string, boolean>>(new Map());
  const [edited, setEdited] = useState<Map<string, NoteRules>>(new Map());
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<"all" | "on" | "off">("all");
  const [shown, setShown] = useState(PAGE);
  const [notesOf, setNotesOf] = useState<ReadingBook | null>(null);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (open) return;
    setToggles(new Map());
    setEdited(new Map());
    setQuery("");
    setFilter("all");
    setShown(PAGE);
    setNotesOf(null);
  }, [open]);

  const start = mode === "bind" ? parseDay(choices.date) : props.source && Number(props.source.timeFrom) > 0 ? new Date(Number(props.source.timeFrom) * 1000) : null;
  const scope = mode === "bind" ? choices.scope : props.source?.contentScope === "thoughts" ? "thoughts" : "all";
  const isOn = (b: ReadingBook) => toggles.get(b.bookId) ?? (mode === "bind" ? true : b.selected);
  const list = useMemo(() => pickerList(books.data ?? [], { mode, start, scope, query, filter, isOn }), [books.data, mode, start?.getTime(), scope, query, filter, toggles]); // eslint-disable-line react-hooks/exhaustive-deps

  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = end.current;
    if (!el) return;
    const io = new IntersectionObserver((e) => e.some((x) => x.isIntersecting) && setShown((n) => n + PAGE));
    io.observe(el);
    return () => io.disconnect();
  }, [list.length]);

  const save = async () => {
    if (saving) return;
    setSaving(true);
    const all = books.data ?? [];
    const chosen = mode === "bind" ? list : all.filter((b) => isOn(b) !== b.selected || edited.has(b.bookId) || b.rulesInvalid);
    const turnedOff = mode === "manage" ? all.filter((b) => b.selected && !isOn(b)).length : 0;
    try {
      await readingSyncServiceClient.updateReadingSelection({
        provider: PROVIDER,
        timeFrom: BigInt(start ? Math.floor(start.getTime() / 1000) : mode === "manage" ? Number(props.source?.timeFrom ?? 0) : 0),
        contentScope: scope,
        cardMode: mode === "bind" ? choices.cardMode : "",
        books: chosen.map((b) => {
          const rules = edited.get(b.bookId);
          const withRules = rules !== undefined && !rulesEqual(rules, rulesOf(b)) ? rules : b.rulesInvalid ? rulesOf(b) : null;
          return { bookId: b.bookId, selected: isOn(b), ...(withRules ? { ...withRules, rulesSet: true } : {}) };
        }),
      });
      void client.invalidateQueries({ queryKey: readingKeys.allNotes });
      void client.invalidateQueries({ queryKey: readingKeys.sources });
      void client.invalidateQueries({ queryKey: readingKeys.allBooks, refetchType: "none" });
      toast.success(turnedOff > 0 ? t(`${NS}.saved-stopped`, { count: turnedOff }) : t(`${NS}.saved`));
      props.onClose();
    } catch (e) {
      showReadingError(e, "save-failed");
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={open} onClose={props.onClose} width={560} closeOnEscape testId="reading-book-picker">
      <div className="flex max-h-[80vh] flex-col">
        <div className="flex items-center justify-between border-b border-border px-4 py-3">
          <h3 className="text-sm font-semibold">{t(`${NS}.picker-title`)}</h3>
          <button type="button" onClick={props.onClose} className="text-sm text-muted-foreground">
            {t("common.close")}
          </button>
        </div>
        <div className="flex gap-2 px-4 py-2">
          <input
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            placeholder={t(`${NS}.picker-search`)}
            className="flex-1 rounded-md border border-border bg-background px-2 py-1 text-sm"
          />
          {mode === "manage" &&
            (["all", "on", "off"] as const).map((f) => (
              <button key={f} type="button" data-testid={`picker-filter-${f}`} onClick={() => setFilter(f)} className={`rounded px-2 text-xs ${filter === f ? "bg-muted font-medium" : ""}`}>
                {t(`${NS}.picker-filter-${f}`)}
              </button>
            ))}
        </div>
        <div className="flex-1 overflow-y-auto px-2">
          {books.isPending && <p className="p-4 text-sm text-muted-foreground">{t(`${NS}.picker-loading`)}</p>}
          {books.isError && <p className="p-4 text-sm text-destructive">{t(`${NS}.load-failed`)}</p>}
          {list.slice(0, shown).map((b) => (
            <div key={b.bookId} data-testid="picker-book" className="flex items-center gap-3 rounded px-2 py-2 hover:bg-muted">
              <input type="checkbox" data-testid={`picker-toggle-${b.bookId}`} checked={isOn(b)} onChange={(e) => setToggles((m) => new Map(m).set(b.bookId, e.target.checked))} />
              <span className="flex flex-1 flex-col">
                <span className="text-sm">{b.title}</span>
                <span className="text-xs text-muted-foreground">
                  {b.author} · {t(`${NS}.picker-counts`, { notes: b.noteCount, thoughts: b.reviewCount })}
                  {(hasRules(edited.get(b.bookId) ?? rulesOf(b)) || b.rulesInvalid) && ` · ${t(`${NS}.picker-has-rules`)}`}
                </span>
              </span>
              <button type="button" className="text-xs text-primary" onClick={() => setNotesOf(b)}>
                {t(`${NS}.notes-open`)}
              </button>
            </div>
          ))}
          <div ref={end} className="h-1" />
        </div>
        <div className="flex justify-end border-t border-border px-4 py-3">
          <button type="button" data-testid="picker-save" disabled={saving || books.isPending} onClick={() => void save()} className="rounded-md bg-primary px-3 py-1.5 text-sm text-white disabled:opacity-50">
            {t(`${NS}.picker-save`)}
          </button>
        </div>
      </div>
      {notesOf && (
        <BookNotesEditor
          book={notesOf}
          start={start}
          scope={scope}
          rules={edited.get(notesOf.bookId) ?? rulesOf(notesOf)}
          onChange={(r) => setEdited((m) => new Map(m).set(notesOf.bookId, r))}
          onClose={() => setNotesOf(null)}
        />
      )}
    </Dialog>
  );
}

function BookNotesEditor(props: { book: ReadingBook; start: Date | null; scope: string; rules: NoteRules; onChange: (r: NoteRules) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const notes = useBookNotes(props.book.bookId);
  const [showRuledOut, setShowRuledOut] = useState(false);
  const latin = notes.data?.latinDominant ?? false;
  const classed = (notes.data?.notes ?? []).map((n) => ({ n, cls: classifyNote(n, { start: props.start, scope: props.scope, rules: props.rules }) }));
  const chapters = [...new Set(classed.map((c) => c.n.chapterIdx))].sort((a, b) => a - b);
  const toggle = (n: ReadingNote, cls: ReturnType<typeof classifyNote>) => {
    const next = toggleNote(props.rules, n, cls);
    if (next !== props.rules) props.onChange(next);
  };
  return (
    <Dialog open onClose={props.onClose} width={520} closeOnEscape testId="reading-notes-editor">
      <div className="flex max-h-[75vh] flex-col">
        <div className="flex items-center justify-between border-b border-border px-4 py-3">
          <h3 className="text-sm font-semibold">{props.book.title}</h3>
          <label className="text-xs">
            <input type="checkbox" checked={showRuledOut} onChange={(e) => setShowRuledOut(e.target.checked)} /> {t(`${NS}.notes-show-ruled-out`)}
          </label>
        </div>
        <div className="flex-1 overflow-y-auto p-3">
          {notes.isPending && <p className="text-sm text-muted-foreground">{t(`${NS}.picker-loading`)}</p>}
          {chapters.map((ch) => (
            <section key={ch} className="mb-3">
              <h4 className="mb-1 text-xs text-muted-foreground">{t(`${NS}.notes-chapter`, { n: ch })}</h4>
              {classed
                .filter((c) => c.n.chapterIdx === ch && (showRuledOut || c.cls !== "ruled-out"))
                .map(({ n, cls }) => (
                  <button
                    key={n.id}
                    type="button"
                    data-testid={`note-${n.id}`}
                    data-class={cls}
                    disabled={cls === "ruled-out"}
                    onClick={() => toggle(n, cls)}
                    className={`mb-1 block w-full rounded border border-border p-2 text-left text-sm ${cls === "sync" ? "" : "opacity-50"}`}
                  >
                    <span className="block">{n.text}</span>
                    <span className="text-xs text-muted-foreground">
                      {n.colorStyle >= 1 && n.colorStyle <= 5 && (
                        <span style={{ color: highlightColor(n.colorStyle)! }}>{t(`${NS}.notes-color-${n.colorStyle}`)} · </span>
                      )}
                      {t(`${NS}.${latin ? "notes-length-words" : "notes-length-chars"}`, { count: n.length })}
                      {Number(n.createdTime) > 0 && ` · ${new Date(Number(n.createdTime) * 1000).toLocaleDateString()}`}
                      {n.hasThought && ` · ${t(`${NS}.notes-thought-tag`)}`}
                      {n.synced && ` · ${t(`${NS}.notes-synced`)}`}
                    </span>
                  </button>
                ))}
            </section>
          ))}
        </div>
      </div>
    </Dialog>
  );
}
