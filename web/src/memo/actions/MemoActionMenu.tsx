// The "more options" menu of memo cards, the detail page and the object pane: the entries of
// `menuSections`, export formats on a flyout (wide) or a second page (narrow), the delete confirmation
// and a footer with the word count and the last edit time.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { useQueryClient } from "@tanstack/react-query";
import type { Memo } from "@quorvale/proto";
import { USER_STATS_KEY } from "../../store";
import { API_BASE_URL } from "../../api/config";
import { countText, countableBody } from "../../format";
import { copyText } from "../../render/CodeBlock";
import { isTasksCollapsed, setTasksCollapsed, subscribeCollapsedTasks } from "../../render/contentHelpers";
import { toast } from "../../frame/toast";
import { useHoverNone, useMediaQuery } from "../../frame/hooks";
import { downloadFeedback, downloadWithAuth } from "../download";
import { useDeleteMemo, useUpdateMemo } from "../queries";
import { EXPORT_FORMATS, type ExportFormat } from "./exportName";
import { lastEditedText, menuSections, type BuiltinAction, type MenuEntry } from "./menuSections";
import { deleteMemo, exportDocument, removeCompletedTasks, setArchived, togglePin, type ActionDeps } from "./memoActions";
import { slotEntries, type HostPage, type SlotEntry } from "./slots";

export interface MemoActionMenuProps {
  memo: Memo;
  readonly: boolean;
  hostPage: HostPage;
  onEdit?: () => void;
  onGotoDetail?: () => void;
  editingThisMemo?: boolean;
  extraSection?: SlotEntry[];
  /** The current user wrote the memo. */
  isAuthor?: boolean;
  /** Where the memo's page was opened from (its "back"). */
  from?: string;
  compactTouchActions?: boolean;
  /** How many other memos link to this one (the delete confirmation warns of them). */
  backlinks?: number;
  label?: string;
  testId?: string;
}

const timeOf = (memo: Memo) => {
  const ts = memo.updateTime ?? memo.createTime;
  return ts ? new Date(Number(ts.seconds) * 1000) : null;
};

export function useActionDeps(): ActionDeps {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const update = useUpdateMemo();
  const remove = useDeleteMemo();
  return useMemo(
    () => ({
      update: (name, patch, mask) => update.mutateAsync({ update: { name, ...patch }, updateMask: mask }),
      remove: (name) => remove.mutateAsync(name),
      t: (key, o) => String(t(key, o as never)),
      toast,
      navigate: (to) => navigate(to),
      refreshStats: () => void client.invalidateQueries({ queryKey: USER_STATS_KEY }),
    }),
    // the mutation objects change every render; their functions are stable
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [t, navigate, client],
  );
}

export function MemoActionMenu(props: MemoActionMenuProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button
        ref={trigger}
        type="button"
        className="memo-action-trigger rounded px-1 text-sm opacity-70 hover:opacity-100"
        aria-label={props.label ?? t("common.more-options")}
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid={props.testId ?? "memo-action-menu"}
        onClick={(e) => {
          e.stopPropagation();
          setOpen((v) => !v);
        }}
      >
        ⋯
      </button>
      {open && trigger.current && <MenuBody {...props} anchor={trigger.current} onClose={() => setOpen(false)} />}
    </>
  );
}

function MenuBody(props: MemoActionMenuProps & { anchor: HTMLElement; onClose: () => void }) {
  const { t } = useTranslation();
  const { memo, onClose } = props;
  const navigate = useNavigate();
  const deps = useActionDeps();
  const hoverNone = useHoverNone();
  const wide = useMediaQuery("(min-width: 768px)");
  const collapsed = useSyncExternalStore(subscribeCollapsedTasks, () => isTasksCollapsed(memo.name));
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number; origin: string } | null>(null);
  const [page, setPage] = useState<"main" | "export" | "confirm-delete" | "confirm-remove">("main");
  const [exporting, setExporting] = useState(false);
  const onMemoPage = props.hostPage === "detail";
  const place = { onMemoPage, from: props.from };

  const sections = menuSections(
    memo,
    {
      readonly: props.readonly,
      hostPage: props.hostPage,
      onMemoPage,
      hoverWide: wide && !hoverNone,
      compactTouch: props.compactTouchActions,
      editing: props.editingThisMemo,
      hasDetailHandler: !!props.onGotoDetail,
      tasksCollapsed: collapsed,
      isAuthor: props.isAuthor,
      extra: props.extraSection,
      slot: (name) => slotEntries(name, memo, { readonly: props.readonly, hostPage: props.hostPage, t: deps.t }),
    },
    t,
  );

  // Left edge at the trigger, below it when it fits between the bars, else above, else clamped.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const a = props.anchor.getBoundingClientRect();
    const r = el.getBoundingClientRect();
    const bar = 48;
    const left = Math.max(4, Math.min(a.right - r.width, window.innerWidth - r.width - 4));
    let top = a.bottom + 4;
    let origin = "top right";
    if (top + r.height > window.innerHeight - 4) {
      if (a.top - 4 - r.height >= bar) {
        top = a.top - 4 - r.height;
        origin = "bottom right";
      } else top = Math.max(bar, window.innerHeight - r.height - 4);
    }
    setPos({ left, top, origin });
  }, [props.anchor, page]);

  useEffect(() => {
    const away = (e: Event) => {
      if (!ref.current?.contains(e.target as Node) && !props.anchor.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        onClose();
      } else if (e.key === "ArrowLeft" && page === "export" && !wide) setPage("main");
    };
    document.addEventListener("mousedown", away, true);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", away, true);
      document.removeEventListener("keydown", key);
    };
  }, [onClose, props.anchor, page, wide]);

  const runExport = useCallback(
    async (format: ExportFormat) => {
      setExporting(true);
      onClose();
      await exportDocument(memo, format, {
        apiBase: API_BASE_URL,
        download: (address, name) => downloadWithAuth(address, name),
        feedback: (result) => downloadFeedback(result as never, deps.t, (text) => toast.success(text)),
        t: deps.t,
        toast,
      });
    },
    [memo, onClose, deps],
  );

  const run = async (id: BuiltinAction) => {
    switch (id) {
      case "export":
        setPage("export");
        return;
      case "delete":
        setPage("confirm-delete");
        return;
      case "remove-completed":
        setPage("confirm-remove");
        return;
    }
    onClose();
    switch (id) {
      case "edit":
        return props.onEdit?.();
      case "copy":
        try {
          await copyText(memo.content);
          toast.success(t("common.copied"));
        } catch {
          toast.error(t("message.error"));
        }
        return;
      case "view-detail":
        return props.onGotoDetail?.();
      case "pin":
        return togglePin(memo, deps);
      case "annotate":
        return navigate(`/${memo.name}#comments`, { state: { openComment: true } });
      case "find-related":
        return navigate(`/${memo.name}#mentions`);
      case "collapse-tasks":
        return setTasksCollapsed(memo.name, !collapsed);
      case "archive":
      case "restore":
        await setArchived(memo, id === "archive", deps, place);
        return;
    }
  };

  const row = (key: string, label: string, onSelect: () => void, extra: { danger?: boolean; disabled?: boolean; testId?: string } = {}) => (
    <button
      key={key}
      type="button"
      role="menuitem"
      data-menu-item={key}
      data-testid={extra.testId}
      disabled={extra.disabled}
      className={`block w-full rounded px-2 py-1 text-left hover:bg-black/5 disabled:opacity-50 ${extra.danger ? "text-red-600" : ""}`}
      onClick={onSelect}
    >
      {label}
    </button>
  );
  const entryRow = (e: MenuEntry) =>
    e.kind === "slot"
      ? row(e.entry.id, e.entry.label, () => {
          onClose();
          void e.entry.run(memo);
        })
      : row(e.id, e.label, () => void run(e.id), { danger: e.id === "delete" || e.id === "archive" });

  const formats = (
    <div className="flex flex-col" data-testid="memo-export-formats">
      {EXPORT_FORMATS.map((f) => row(`export-${f}`, t(`memo.export-format-${f}`), () => void runExport(f), { disabled: exporting }))}
    </div>
  );

  const confirm = (title: string, body: string[], yes: string, onYes: () => void) => (
    <div role="alertdialog" className="max-w-64 p-2">
      <p className="font-medium">{title}</p>
      {body.map((b) => (
        <p key={b} className="mt-1 text-xs opacity-70">
          {b}
        </p>
      ))}
      <div className="mt-2 flex justify-end gap-2">
        <button type="button" className="rounded border px-2 py-0.5" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="rounded bg-red-600 px-2 py-0.5 text-white" data-testid="memo-action-confirm" onClick={onYes}>
          {yes}
        </button>
      </div>
    </div>
  );

  const backlinks = props.backlinks ?? 0;
  const edited = timeOf(memo);
  let body;
  if (page === "confirm-delete") {
    const lines = [t("memo.delete-confirm-description")];
    if (backlinks > 0) lines.push(t("memo.delete-with-backlinks-warning", { count: backlinks }));
    body = confirm(t(memo.parent ? "memo.comment.delete-confirm" : "memo.delete-confirm"), lines, t("common.delete"), () => {
      onClose();
      void deleteMemo(memo, deps, place);
    });
  } else if (page === "confirm-remove") {
    body = confirm(t("memo.remove-completed-task-list-items-confirm"), [t("memo.remove-completed-task-list-items-consequence")], t("common.confirm"), () => {
      onClose();
      void removeCompletedTasks(memo, deps);
    });
  } else if (page === "export" && !wide) {
    body = (
      <>
        {row("export-back", `← ${t("memo.export-document")}`, () => setPage("main"))}
        <hr className="my-1" />
        {formats}
      </>
    );
  } else {
    body = (
      <>
        {sections.map((section, i) => (
          <div key={i} role="group" className={i > 0 ? "mt-1 border-t pt-1" : ""}>
            {section.map((e) =>
              e.kind === "action" && e.id === "export" ? (
                <div key="export" className="relative">
                  {entryRow(e)}
                  {page === "export" && (
                    <div className="absolute top-0 right-full mr-1 min-w-44 rounded-md border bg-[var(--popover,white)] p-1 shadow-lg">{formats}</div>
                  )}
                </div>
              ) : (
                entryRow(e)
              ),
            )}
          </div>
        ))}
        <div className="mt-1 border-t px-2 pt-1 text-xs opacity-60" data-testid="memo-action-footer">
          <div>{t("memo.word-count", { count: countText(countableBody(memo.content), "words") })}</div>
          {edited && <div>{t("memo.last-edited", { time: lastEditedText(edited) })}</div>}
        </div>
      </>
    );
  }

  return createPortal(
    <div
      ref={ref}
      role="menu"
      data-testid="memo-action-menu-content"
      className="memo-action-menu fixed z-50 min-w-48 rounded-md border bg-[var(--popover,white)] p-1 text-sm shadow-lg"
      style={{ left: pos?.left ?? -9999, top: pos?.top ?? 0, transformOrigin: pos?.origin, visibility: pos ? "visible" : "hidden" }}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {body}
    </div>,
    document.body,
  );
}
