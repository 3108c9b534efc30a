// What the memo action menu does: pin, recycle bin and back (with undo), delete, completed tasks removed,
// export. The writes go through the store's memo mutations, handed in so tests can watch them.
import { State, type Memo } from "@quorvale/proto";
import { presentError } from "../../api/errors";
import { removeCheckedTasks } from "../../tasks";
import type { ToastOptions } from "../../frame/toast";
import { exportFileName, exportFormatParam, type ExportFormat } from "./exportName";

export type MemoPatch = Partial<Pick<Memo, "state" | "pinned" | "content">>;

export interface ActionDeps {
  update(name: string, patch: MemoPatch, mask: string[]): Promise<unknown>;
  remove(name: string): Promise<unknown>;
  t: (key: string, options?: Record<string, unknown>) => string;
  toast: { success(text: string, opts?: ToastOptions): void; error(text: string, opts?: ToastOptions): void };
  navigate(to: string): void;
  refreshStats(): void;
}

/** Where the menu sits: on the memo's own page a state change leaves the page. */
export interface ActionPlace {
  onMemoPage: boolean;
  /** Where the page was opened from. */
  from?: string;
}

const show = (deps: ActionDeps) => (text: string) => deps.toast.error(text);

export async function togglePin(memo: Memo, deps: ActionDeps): Promise<void> {
  const pinned = !memo.pinned;
  try {
    await deps.update(memo.name, { pinned }, ["pinned"]);
  } catch {
    return;
  }
  if (pinned) requestAnimationFrame(() => window.dispatchEvent(new CustomEvent("scroll-to-memo", { detail: memo.name })));
}

/** Moves the memo to the recycle bin (or back); the toast's undo sets the state it had before. */
export async function setArchived(memo: Memo, archive: boolean, deps: ActionDeps, place: ActionPlace): Promise<boolean> {
  const before = memo.state === State.ARCHIVED ? State.ARCHIVED : State.NORMAL;
  try {
    await deps.update(memo.name, { state: archive ? State.ARCHIVED : State.NORMAL }, ["state"]);
  } catch (e) {
    presentError(e, show(deps), { context: `${archive ? "Archive" : "Restore"} memo` });
    return false;
  }
  deps.toast.success(deps.t(archive ? "message.moved-to-recycle-bin" : "message.restored-successfully"), {
    key: `memo-state-${memo.name}`,
    action: {
      label: deps.t("common.undo"),
      onClick: () => {
        deps.update(memo.name, { state: before }, ["state"]).then(
          () => deps.refreshStats(),
          (e) => presentError(e, show(deps), { context: "Undo memo state change" }),
        );
      },
    },
  });
  if (place.onMemoPage) deps.navigate(archive ? (place.from ?? "/") : "/archived");
  deps.refreshStats();
  return true;
}

export async function deleteMemo(memo: Memo, deps: ActionDeps, place: ActionPlace): Promise<boolean> {
  try {
    await deps.remove(memo.name);
  } catch (e) {
    presentError(e, show(deps), { context: "Delete memo" });
    return false;
  }
  deps.toast.success(deps.t(memo.parent ? "memo.comment.deleted" : "memo.deleted"));
  if (place.onMemoPage) deps.navigate("/");
  return true;
}

export async function removeCompletedTasks(memo: Memo, deps: ActionDeps): Promise<void> {
  const content = removeCheckedTasks(memo.content);
  if (content === memo.content) return;
  try {
    await deps.update(memo.name, { content }, ["content"]);
  } catch (e) {
    presentError(e, show(deps), { context: "Remove completed tasks" });
  }
}

/** The export address of a memo in a format. */
export function exportAddress(apiBase: string, memoName: string, format: ExportFormat): string {
  const uid = memoName.replace(/^memos\//, "");
  return `${apiBase.replace(/\/+$/, "")}/api/v1/export/memo/${encodeURIComponent(uid)}?format=${exportFormatParam(format)}`;
}

export interface ExportDeps {
  apiBase: string;
  download(address: string, fileName: string): Promise<string>;
  feedback(result: string): void;
  t: ActionDeps["t"];
  toast: ActionDeps["toast"];
}

export async function exportDocument(memo: Memo, format: ExportFormat, deps: ExportDeps): Promise<void> {
  try {
    const result = await deps.download(exportAddress(deps.apiBase, memo.name, format), exportFileName(memo.content, format));
    deps.feedback(result);
  } catch (e) {
    console.error("Export document failed:", e);
    deps.toast.error(deps.t("memo.export-failed"));
  }
}
