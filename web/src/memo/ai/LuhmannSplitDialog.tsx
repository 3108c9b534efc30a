// The Luhmann split of one memo: atoms the AI cut from it, suggestions of older memos that say the same or
// are related, the choices kept on the cached preview, the source's disposition, and the commit. The split
// reads the server's copy, so the memo's unsent edits go first (an open editor's text, then the row's push);
// while they cannot, nothing is previewed or committed.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { aiErrorMessage } from "../../ai/errors";
import { editorRegistry } from "../../composer/editorRegistry";
import { Dialog } from "../../frame/layout/Dialog";
import { neighbours } from "../../frame/neighbours";
import { toast } from "../../frame/toast";
import { ChoiceSheet } from "../../settings/ui";
import { getMemoSource, mirrorServerMemos } from "../../store";
import {
  INDEX_PROMPT_DISMISSED,
  atomsToCreate,
  indexNote,
  luhmannClient,
  previewKey,
  semanticIndexQuery,
  suggestKey,
  toggleAtom,
  toggleSuggestion,
  type Disposition,
  type Preview,
  type Suggestion,
} from "./luhmann";
import { SemanticIndexConsent } from "./SemanticIndexConsent";

const KEPT_MS = 30 * 60_000;
const CREATED_TOAST_MS = 5_000;
const DISPOSITIONS: readonly Disposition[] = ["keep", "archive", "delete"];

/** Split queries answer for one text: never stale, kept half an hour, never asked again by themselves. */
const splitQuery = { staleTime: Infinity, gcTime: KEPT_MS, refetchOnWindowFocus: false, refetchOnMount: false, retry: false } as const;

type Prepared = { state: "pushing" } | { state: "ready"; content: string } | { state: "failed" };

const uidOf = (name: string) => name.slice(name.lastIndexOf("/") + 1);

function promptDismissed(): boolean {
  try {
    return localStorage.getItem(INDEX_PROMPT_DISMISSED) === "1";
  } catch {
    return false;
  }
}

/** Writes what an open editor of the memo holds, then sends the row; answers the text the server now has. */
async function sendPendingEdits(memoName: string): Promise<string | null> {
  await Promise.all(
    editorRegistry
      .all()
      .filter((e) => e.memoName === memoName)
      .map((e) => e.flushForHost().catch(() => undefined)),
  );
  if (!(await neighbours.sync.pushMemo(memoName))) return null;
  return (await getMemoSource(memoName)).content;
}

export default function LuhmannSplitDialog(props: { memoName: string; defaultDisposition: Disposition; onClose: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const cache = useQueryClient();
  const { memoName, onClose } = props;
  const uid = uidOf(memoName);
  const [prepared, setPrepared] = useState<Prepared>({ state: "pushing" });
  const [disposition, setDisposition] = useState<Disposition>(props.defaultDisposition);
  const [sheet, setSheet] = useState(false);
  const [consent, setConsent] = useState(false);
  const [dismissed, setDismissed] = useState(promptDismissed);

  const prepare = useCallback(() => {
    let live = true;
    setPrepared({ state: "pushing" });
    sendPendingEdits(memoName).then(
      (content) => live && setPrepared(content === null ? { state: "failed" } : { state: "ready", content }),
      () => live && setPrepared({ state: "failed" }),
    );
    return () => {
      live = false;
    };
  }, [memoName]);
  useEffect(prepare, [prepare]);

  const content = prepared.state === "ready" ? prepared.content : "";
  const pKey = previewKey(uid, content);
  const preview = useQuery({ ...splitQuery, queryKey: pKey, queryFn: () => luhmannClient.preview(uid), enabled: prepared.state === "ready" });
  const atoms = preview.data?.atoms ?? [];
  const suggest = useQuery({
    ...splitQuery,
    queryKey: suggestKey(uid, content, atoms),
    queryFn: () => luhmannClient.suggest(uid, atoms),
    enabled: atoms.length > 0,
  });
  const index = useQuery(semanticIndexQuery);
  const suggestions: Suggestion[] = suggest.data ?? atoms.map(() => null);
  const toCreate = preview.data ? atomsToCreate(preview.data, suggestions) : [];
  const unsuggested = suggest.data ? suggest.data.filter((s) => !s).length : 0;
  const note = indexNote(index.data, dismissed, unsuggested);

  // The choices live on the cached preview, so reopening the dialog for the same text finds them.
  const choose = (edit: (p: Preview) => Preview) => cache.setQueryData<Preview>(pKey, (p) => (p ? edit(p) : p));

  const commit = useMutation({
    mutationFn: async () => {
      if (!preview.data) throw new Error("no preview");
      if ((await sendPendingEdits(memoName)) === null) throw new Error("the memo has unsent edits");
      return luhmannClient.commit(uid, toCreate, disposition);
    },
    onSuccess: async (names) => {
      cache.removeQueries({ queryKey: ["luhmann-split", "preview", uid] });
      onClose();
      if (names.length > 0) {
        const first = uidOf(names[0]!);
        toast.success(t("luhmann.created", { count: names.length }), {
          duration: CREATED_TOAST_MS,
          action: { label: t("luhmann.view"), onClick: () => navigate(`/m/${first}`) },
        });
      }
      await mirrorServerMemos(names);
      // The source may be archived or deleted on the server now; the next pull tells the mirror.
      if (disposition !== "keep") neighbours.sync.requestSync(0);
      neighbours.sync.invalidateMemoLists();
      void cache.invalidateQueries({ queryKey: ["memos", "list"] });
    },
    onError: (e: unknown) => {
      toast.error(aiErrorMessage(t, e, "luhmann.error"), { action: { label: t("common.retry"), onClick: () => commit.mutate() } });
    },
  });

  const loading = prepared.state === "pushing" || (prepared.state === "ready" && preview.isPending);
  const failure = prepared.state === "failed" ? t("luhmann.error") : preview.isError ? aiErrorMessage(t, preview.error, "luhmann.error") : null;
  const retry = () => (prepared.state === "failed" ? prepare() : void preview.refetch());

  return (
    <Dialog open onClose={onClose} closeOnEscape={!sheet && !consent} width={560} labelledBy="luhmann-title" testId="luhmann-dialog">
      <div className="flex max-h-[80vh] flex-col gap-3 p-4">
        <h2 id="luhmann-title" className="text-sm font-medium">
          {t("luhmann.title")}
        </h2>
        {loading && (
          <div className="flex flex-col gap-2" data-testid="luhmann-loading">
            {[0, 1, 2].map((i) => (
              <div key={i} className="h-16 animate-pulse rounded-md bg-black/5" />
            ))}
          </div>
        )}
        {!loading && failure !== null && (
          <div className="flex items-center gap-2 text-sm" data-testid="luhmann-error">
            <span className="flex-1">{failure}</span>
            <button type="button" className="rounded-md px-2 py-1 hover:bg-secondary" onClick={retry}>
              {t("common.retry")}
            </button>
          </div>
        )}
        {preview.data && (
          <>
            {atoms.length === 0 ? (
              <div className="text-sm" data-testid="luhmann-empty">
                <p className="font-medium">{t("luhmann.empty-title")}</p>
                <p className="text-muted-foreground">{preview.data.reason ?? t("luhmann.empty-hint")}</p>
              </div>
            ) : (
              <>
                <p className="text-xs text-muted-foreground" data-testid="luhmann-tally">
                  {t("luhmann.tally", { total: atoms.length, count: toCreate.length })}
                </p>
                {preview.data.partial && <p className="text-xs text-amber-600">{t("luhmann.partial")}</p>}
                {suggest.isPending && <p className="text-xs text-muted-foreground">{t("luhmann.finding-related")}</p>}
                <ul className="flex min-h-0 flex-col gap-2 overflow-y-auto">
                  {atoms.map((atom, i) => (
                    <AtomCard
                      key={i}
                      index={i}
                      atom={atom}
                      suggestion={suggestions[i] ?? null}
                      preview={preview.data}
                      onToggle={() => choose((p) => toggleAtom(p, i))}
                      onSuggestion={(s) => choose((p) => toggleSuggestion(p, i, s))}
                    />
                  ))}
                </ul>
              </>
            )}
            {note === "preparing" && <p className="text-xs text-muted-foreground">{t("semantic-index.preparing")}</p>}
            {note === "prompt" && (
              <div className="flex items-center gap-2 text-xs" data-testid="semantic-index-prompt">
                <span className="flex-1">{t("semantic-index.prompt", { count: unsuggested })}</span>
                <button type="button" className="rounded-md px-2 py-1 text-primary hover:bg-secondary" onClick={() => setConsent(true)}>
                  {t("semantic-index.enable")}
                </button>
              </div>
            )}
          </>
        )}
        <button
          type="button"
          className="flex items-center justify-between rounded-md border border-border px-3 py-2 text-sm"
          data-testid="luhmann-source-row"
          onClick={() => setSheet(true)}
        >
          <span>{t("luhmann.source-row")}</span>
          <span className={disposition === "delete" ? "text-destructive" : "text-muted-foreground"}>{t(`review.disposition-${disposition}`)}</span>
        </button>
        <div className="flex justify-between gap-2">
          <button
            type="button"
            data-testid="luhmann-regenerate"
            disabled={prepared.state !== "ready" || preview.isFetching}
            className="rounded-md px-3 py-1 text-sm hover:bg-secondary disabled:opacity-50"
            onClick={() => void cache.resetQueries({ queryKey: pKey, exact: true })}
          >
            {t("luhmann.regenerate")}
          </button>
          <button
            type="button"
            data-testid="luhmann-submit"
            disabled={toCreate.length === 0 || commit.isPending}
            className="rounded-md bg-primary px-3 py-1 text-sm text-primary-foreground disabled:opacity-50"
            onClick={() => commit.mutate()}
          >
            {toCreate.length > 0 ? t("luhmann.submit-count", { count: toCreate.length }) : t("luhmann.submit-none")}
          </button>
        </div>
      </div>
      <ChoiceSheet
        open={sheet}
        title={t("luhmann.source-row")}
        testId="luhmann-disposition"
        options={DISPOSITIONS.map((d) => ({ value: d, label: t(`review.disposition-${d}`) }))}
        value={disposition}
        footer={<p className="px-5 pb-4 text-xs text-muted-foreground">{t("review.luhmann-disposition-desc")}</p>}
        onChoose={(v) => setDisposition(v as Disposition)}
        onClose={() => setSheet(false)}
      />
      <SemanticIndexConsent
        open={consent}
        onClose={() => {
          setConsent(false);
          setDismissed(promptDismissed());
        }}
      />
    </Dialog>
  );
}

/** One atom: its text as text (it is the AI's, not the user's), its checkbox and its suggestion's toggle. */
function AtomCard(props: {
  index: number;
  atom: Preview["atoms"][number];
  suggestion: Suggestion;
  preview: Preview;
  onToggle: () => void;
  onSuggestion: (s: Suggestion) => void;
}) {
  const { t } = useTranslation();
  const { atom, suggestion: s, preview, index } = props;
  const checked = !preview.deselected.includes(index);
  const toggleLabel =
    s?.type === "same" ? t(checked ? "luhmann.skip" : "luhmann.skipped") : s?.type === "related" ? t(preview.linked.includes(index) ? "luhmann.linked" : "luhmann.link") : "";
  return (
    <li className="rounded-md border border-border p-3 text-sm" data-testid="luhmann-atom" data-index={index} data-checked={checked}>
      <label className="flex items-start gap-2">
        <input type="checkbox" className="mt-1" checked={checked} onChange={props.onToggle} />
        <span className="flex min-w-0 flex-col gap-1">
          <span className="font-medium">{atom.title}</span>
          <span className="whitespace-pre-wrap text-muted-foreground">{atom.body}</span>
          {atom.tags.length > 0 && <span className="text-xs text-primary">{atom.tags.map((tag) => `#${tag}`).join(" ")}</span>}
        </span>
      </label>
      {s && (
        <div className="mt-2 flex items-center gap-2 rounded bg-muted px-2 py-1 text-xs" data-testid="luhmann-suggestion" data-type={s.type}>
          <span className="shrink-0">{t(s.type === "same" ? "luhmann.suggest-same" : "luhmann.suggest-related")}</span>
          <span className="min-w-0 flex-1 truncate text-muted-foreground">{s.snippet}</span>
          <button type="button" data-testid="luhmann-suggestion-toggle" className="shrink-0 rounded px-2 py-0.5 hover:bg-secondary" onClick={() => props.onSuggestion(s)}>
            {toggleLabel}
          </button>
        </div>
      )}
    </li>
  );
}
