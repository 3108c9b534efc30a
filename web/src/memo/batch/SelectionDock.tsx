// The action bar of the selection mode, floating at the bottom of the list area between the sidebar and
// the object pane: cancel, add tags, move to the recycle bin, and a menu with merge and clear selection.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, type State } from "@quorvale/proto";
import { memoServiceClient } from "../../api/services/memo";
import { useCurrentUser, useUserStats } from "../../api/session";
import { Dialog } from "../../frame/layout/Dialog";
import { neighbours } from "../../frame/neighbours";
import { toast } from "../../frame/toast";
import {
  createMemoWithMirror,
  getMemoSource,
  isLocalMirrorEnabled,
  isOfflineMode,
  memoKeys,
  READING_MEMOS_QUERY_PREFIX,
  removeMemoFromListCaches,
  updateMemoWithMirror,
  USER_STATS_KEY,
} from "../../store";
import { tagRows } from "./addTags";
import { addTagsTo, moveToBin, type BatchDeps } from "./binAndTags";
import { mergeMemos, resumeMerge, undoMerge, type MergeDeps } from "./merge";
import { MERGE_MAX } from "./mergeText";
import { mergeEntry } from "./selection";
import { dispatchSelection, storeMergeSession, useSelection } from "./selectionStore";

function refreshAfterBatch(client: QueryClient, opts: { details?: boolean; reading?: boolean } = {}) {
  void client.invalidateQueries({ queryKey: memoKeys.lists() });
  void client.invalidateQueries({ queryKey: USER_STATS_KEY });
  if (opts.details) void client.invalidateQueries({ queryKey: memoKeys.details() });
  if (opts.reading) void client.invalidateQueries({ queryKey: READING_MEMOS_QUERY_PREFIX });
}

function memoDeps(client: QueryClient): BatchDeps & MergeDeps {
  const progress = (done: number, total: number) => dispatchSelection({ type: "progress", progress: { done, total } });
  return {
    read: getMemoSource,
    setState: (name: string, state: State) => updateMemoWithMirror(create(MemoSchema, { name, state }), ["state"]),
    updateContent: (name, content) => updateMemoWithMirror(create(MemoSchema, { name, content }), ["content"]),
    dropFromLists: (names) => removeMemoFromListCaches(client, names),
    create: (memo) => createMemoWithMirror(create(MemoSchema, { content: memo.content, visibility: memo.visibility, pinned: false })),
    async moveAttachments(memoName, names) {
      if (isLocalMirrorEnabled()) await (await import("../../attachments")).assignAttachmentsToMemo(names, memoName);
      if (isOfflineMode()) neighbours.sync.requestSync(0);
      else await memoServiceClient.setMemoAttachments({ name: memoName, attachments: names.map((name) => ({ name })) });
    },
    refresh(archived) {
      removeMemoFromListCaches(client, archived);
      refreshAfterBatch(client, { reading: true });
    },
    saveSession: storeMergeSession,
    progress,
  };
}

const idOf = (name: string) => name.replace(/^memos\//, "");

export function SelectionDock() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const navigate = useNavigate();
  const location = useLocation();
  const s = useSelection();
  const [dialog, setDialog] = useState<"tags" | "bin" | "merge" | null>(null);
  const [menu, setMenu] = useState(false);
  const busy = s.progress !== null;

  // leaving the home list ends the mode
  useEffect(() => {
    if (s.active && location.pathname !== "/") dispatchSelection({ type: "exit" });
  }, [s.active, location.pathname]);

  useEffect(() => {
    if (!s.active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || busy || dialog || menu) return;
      if (document.querySelector("[role=dialog],[role=alertdialog],[role=menu]")) return;
      dispatchSelection({ type: "exit" });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [s.active, busy, dialog, menu]);

  if (!s.active) return null;
  const count = s.selected.length;
  const entry = mergeEntry(s, MERGE_MAX);
  const deps = memoDeps(client);

  const openMerged = (name: string) => navigate(`/?memo=${encodeURIComponent(idOf(name))}`, { state: { locateMemo: name } });

  const runBin = async () => {
    setDialog(null);
    const names = [...s.selected];
    dispatchSelection({ type: "progress", progress: { done: 0, total: names.length } });
    const result = await moveToBin(names, deps);
    dispatchSelection({ type: "progress", progress: null });
    if (result.moved.length > 0) refreshAfterBatch(client, { reading: true });
    if (result.failed.length === 0) {
      dispatchSelection({ type: "exit" });
      toast.success(t("mobile-list-menu.moved-count", { count: result.moved.length }));
    } else if (result.moved.length > 0) {
      dispatchSelection({ type: "replace", names: result.failed });
      toast.error(t("mobile-list-menu.moved-partial", { succeeded: result.moved.length, failed: result.failed.length }));
    } else toast.error(t("message.error"));
  };

  const runMerge = async () => {
    const names = [...s.selected];
    try {
      const result = await mergeMemos(names, deps);
      dispatchSelection({ type: "progress", progress: null });
      setDialog(null);
      if (result.status === "merged") {
        dispatchSelection({ type: "exit" });
        openMerged(result.mergedName);
        toast.success(t("mobile-list-menu.merge-done-count", { count: result.archivedNames.length }), {
          duration: 8000,
          action: {
            label: t("common.undo"),
            onClick: () =>
              void undoMerge(result, deps).then((ok) => {
                if (ok) {
                  toast.success(t("mobile-list-menu.merge-undone"));
                  navigate("/");
                } else toast.error(t("message.error"));
              }),
          },
        });
      } else if (result.status === "partial") {
        dispatchSelection({ type: "replace", names: result.pendingNames });
        toast.error(t("mobile-list-menu.merge-partial", { done: result.archivedNames.length, failed: result.pendingNames.length }));
      } else if (result.status === "read-failed") toast.error(t("mobile-list-menu.merge-read-failed"));
      else toast.error(t("mobile-list-menu.merge-failed"));
    } catch {
      dispatchSelection({ type: "progress", progress: null });
      setDialog(null);
      toast.error(t("mobile-list-menu.merge-failed"));
    }
  };

  const runResume = async () => {
    const session = s.mergeSession;
    if (!session) return;
    try {
      const open = await resumeMerge(session, deps);
      dispatchSelection({ type: "progress", progress: null });
      if (!open) {
        dispatchSelection({ type: "exit" });
        openMerged(session.mergedName);
        toast.success(t("mobile-list-menu.merge-resumed-done"));
      } else {
        dispatchSelection({ type: "replace", names: open.pendingNames });
        toast.error(t("mobile-list-menu.merge-attach-failed"));
      }
    } catch {
      dispatchSelection({ type: "progress", progress: null });
      toast.error(t("mobile-list-menu.merge-failed"));
    }
  };

  const button = "rounded-full px-3 py-1.5 text-sm hover:bg-black/5 disabled:opacity-40";
  return (
    <div
      className="selection-dock pointer-events-none fixed bottom-0 z-30 flex justify-center p-4"
      style={{ left: "var(--desktop-sidebar-width, 0px)", right: "var(--workspace-object-width, 0px)" }}
      data-testid="selection-dock"
    >
      <div className="pointer-events-auto relative flex h-12 w-full max-w-[306px] items-center justify-between rounded-full border bg-[var(--popover,white)] px-2 shadow-lg">
        <button type="button" className={button} disabled={busy} onClick={() => dispatchSelection({ type: "exit" })}>
          {t("common.cancel")}
        </button>
        <button type="button" className={button} disabled={busy || count === 0} aria-label={t("mobile-list-menu.add-tags")} onClick={() => setDialog("tags")} data-testid="dock-tags">
          {t("common.tags")}
        </button>
        <button type="button" className={`${button} text-red-600`} disabled={busy || count === 0} onClick={() => setDialog("bin")} data-testid="dock-delete">
          {t("common.delete")}
          {count > 0 && <span className="ml-1 rounded-full bg-red-600 px-1.5 text-xs text-white">{count}</span>}
        </button>
        <button type="button" className={button} disabled={busy} aria-label={t("mobile-list-menu.more")} aria-haspopup="menu" onClick={() => setMenu((m) => !m)} data-testid="dock-more">
          {t("common.more")}
        </button>
        {menu && (
          <div role="menu" className="absolute bottom-14 right-0 min-w-56 rounded-md border bg-[var(--popover,white)] p-1 text-sm shadow-lg" onClick={() => setMenu(false)}>
            <button
              type="button"
              role="menuitem"
              className="flex w-full items-center justify-between gap-3 rounded px-2 py-1 text-left hover:bg-black/5 disabled:opacity-40"
              disabled={!entry.enabled}
              data-testid="dock-merge"
              onClick={() => (entry.kind === "resume" ? void runResume() : setDialog("merge"))}
            >
              {entry.kind === "resume" ? (
                <span>{t("mobile-list-menu.resume-merge", { count: entry.count })}</span>
              ) : (
                <>
                  <span>{t("mobile-list-menu.merge")}</span>
                  <span className="text-xs opacity-60" data-testid="dock-merge-hint">
                    {entry.hint === "too-many" ? t("mobile-list-menu.merge-too-many", { limit: MERGE_MAX }) : entry.hint === "needs-two" ? t("mobile-list-menu.merge-needs-two") : entry.count}
                  </span>
                </>
              )}
            </button>
            <button
              type="button"
              role="menuitem"
              className="block w-full rounded px-2 py-1 text-left hover:bg-black/5 disabled:opacity-40"
              disabled={count === 0}
              onClick={() => dispatchSelection({ type: "clear" })}
            >
              {t("mobile-list-menu.clear-selection")}
            </button>
          </div>
        )}
      </div>
      <Dialog open={dialog === "bin"} onClose={() => setDialog(null)} width={400} closeOnEscape testId="dock-bin-confirm">
        <div className="space-y-3 p-5">
          <h3 className="text-base font-semibold">{t("mobile-list-menu.confirm-title", { count })}</h3>
          <p className="text-sm opacity-70">{t("mobile-list-menu.confirm-description", { count })}</p>
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded-md px-3 py-1.5 text-sm hover:bg-black/5" onClick={() => setDialog(null)}>
              {t("common.cancel")}
            </button>
            <button type="button" className="rounded-md bg-red-600 px-3 py-1.5 text-sm text-white" onClick={() => void runBin()} data-testid="dock-bin-confirm-action">
              {t("mobile-list-menu.confirm-move")}
            </button>
          </div>
        </div>
      </Dialog>
      <Dialog open={dialog === "merge"} onClose={() => !busy && setDialog(null)} width={400} closeOnEscape={!busy} testId="dock-merge-confirm">
        <div className="space-y-3 p-5">
          <h3 className="text-base font-semibold">{t("mobile-list-menu.merge-title", { count })}</h3>
          <p className="text-sm opacity-70">{t("mobile-list-menu.merge-description", { count })}</p>
          {s.progress && (
            <div>
              <p className="text-xs opacity-70">{t("mobile-list-menu.merge-progress", s.progress)}</p>
              <div className="h-1 w-full bg-black/10">
                <div className="h-full bg-[var(--primary,#6366f1)]" style={{ width: `${(100 * s.progress.done) / Math.max(1, s.progress.total)}%` }} />
              </div>
            </div>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" disabled={busy} className="rounded-md px-3 py-1.5 text-sm hover:bg-black/5 disabled:opacity-40" onClick={() => setDialog(null)}>
              {t("common.cancel")}
            </button>
            <button type="button" disabled={busy} className="rounded-md bg-[var(--primary,#6366f1)] px-3 py-1.5 text-sm text-white disabled:opacity-40" onClick={() => void runMerge()} data-testid="dock-merge-confirm-action">
              {t("mobile-list-menu.merge")}
            </button>
          </div>
        </div>
      </Dialog>
      {dialog === "tags" && <AddTagsDialog names={s.selected} deps={deps} onClose={() => setDialog(null)} />}
    </div>
  );
}

function AddTagsDialog({ names, deps, onClose }: { names: string[]; deps: BatchDeps; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const stats = useUserStats(useCurrentUser()?.name).data;
  const [search, setSearch] = useState("");
  const [chosen, setChosen] = useState<string[]>([]);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const rows = useMemo(() => tagRows(stats?.tagCount ?? {}, search), [stats, search]);
  const running = progress !== null;

  const save = async () => {
    setProgress({ done: 0, total: names.length });
    const result = await addTagsTo(names, chosen, { ...deps, progress: (done, total) => setProgress({ done, total }) });
    setProgress(null);
    const succeeded = result.changed.length + result.unchanged.length;
    if (succeeded > 0) refreshAfterBatch(client, { details: true });
    if (result.failed.length === 0) {
      onClose();
      dispatchSelection({ type: "exit" });
      toast.success(t("mobile-list-menu.added-count", { count: result.changed.length }));
    } else if (succeeded > 0) toast.error(t("mobile-list-menu.added-partial", { succeeded, failed: result.failed.length }));
    else toast.error(t("message.error"));
  };

  return (
    <Dialog open onClose={() => !running && onClose()} width={420} closeOnEscape={!running} testId="add-tags-dialog">
      <div className="flex max-h-[70vh] flex-col gap-3 p-5">
        <h3 className="text-base font-semibold">{t("mobile-list-menu.add-tags")}</h3>
        <p className="text-sm opacity-70">{progress ? t("mobile-list-menu.adding", progress) : t("mobile-list-menu.add-tags-hint", { count: names.length })}</p>
        <input className="rounded border px-2 py-1 text-sm" autoFocus value={search} placeholder={t("mobile-list-menu.search-tags")} onChange={(e) => setSearch(e.target.value)} data-testid="add-tags-search" />
        <ul className="min-h-0 flex-1 overflow-y-auto">
          {rows.length === 0 && !search.trim() ? (
            <li className="p-2 text-sm opacity-60">{t("mobile-list-menu.add-tags-empty")}</li>
          ) : (
            rows.map((row) => {
              const on = chosen.includes(row.tag);
              return (
                <li key={`${row.create ? "new:" : ""}${row.tag}`}>
                  <button
                    type="button"
                    role="checkbox"
                    aria-checked={on}
                    className="flex w-full items-center justify-between rounded px-2 py-1 text-left text-sm hover:bg-black/5"
                    data-tag-row={row.tag}
                    onClick={() => setChosen((c) => (on ? c.filter((x) => x !== row.tag) : [...c, row.tag]))}
                  >
                    <span>
                      {on ? "✓ " : ""}
                      {row.create ? t("mobile-list-menu.add-tags-create", { tag: row.tag }) : `#${row.tag}`}
                    </span>
                    {!row.create && <span className="text-xs opacity-60">{t("mobile-list-menu.tag-memo-count", { count: row.count })}</span>}
                  </button>
                </li>
              );
            })
          )}
        </ul>
        <div className="flex justify-end gap-2">
          <button type="button" disabled={running} className="rounded-md px-3 py-1.5 text-sm hover:bg-black/5 disabled:opacity-40" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button
            type="button"
            disabled={running || chosen.length === 0}
            className="rounded-md bg-[var(--primary,#6366f1)] px-3 py-1.5 text-sm text-white disabled:opacity-40"
            onClick={() => void save()}
            data-testid="add-tags-save"
          >
            {t("common.save")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

