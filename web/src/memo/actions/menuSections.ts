// Which entries the memo action menu offers, section by section, for one memo where it is shown.
import { State, type Memo } from "@quorvale/proto";
import { hasCheckedTasks } from "../../tasks";
import type { HostPage, MenuSlotName, SlotEntry } from "./slots";

export type BuiltinAction =
  | "edit"
  | "copy"
  | "view-detail"
  | "pin"
  | "annotate"
  | "find-related"
  | "collapse-tasks"
  | "export"
  | "archive"
  | "restore"
  | "delete"
  | "remove-completed";

export type MenuEntry = { kind: "action"; id: BuiltinAction; label: string } | { kind: "slot"; entry: SlotEntry };

export interface MenuPlace {
  readonly: boolean;
  hostPage: HostPage;
  /** The menu sits on this memo's own page (the detail page). */
  onMemoPage: boolean;
  /** At least 768 px wide with a pointer that can hover: the card shows these actions itself. */
  hoverWide: boolean;
  compactTouch?: boolean;
  editing?: boolean;
  hasDetailHandler?: boolean;
  /** The memo's completed tasks are collapsed. */
  tasksCollapsed?: boolean;
  /** The current user wrote the memo (a comment's author may delete it). */
  isAuthor?: boolean;
  extra?: SlotEntry[];
  review?: { prev?: SlotEntry; next: SlotEntry };
  /** The entries a named slot offers for this memo. */
  slot: (name: MenuSlotName) => SlotEntry[];
}

const action = (id: BuiltinAction, label: string): MenuEntry => ({ kind: "action", id, label });
const slotted = (entries: SlotEntry[]): MenuEntry[] => entries.map((entry) => ({ kind: "slot", entry }));

/** The menu's sections in order, each non-empty. */
export function menuSections(memo: Memo, place: MenuPlace, t: (key: string) => string): MenuEntry[][] {
  const archived = memo.state === State.ARCHIVED;
  const comment = !!memo.parent;
  const editable = !place.readonly && !archived && !comment;
  const completed = hasCheckedTasks(memo.content);
  const sections: MenuEntry[][] = [];

  sections.push(slotted(place.extra ?? []));
  sections.push(slotted(place.review ? [...(place.review.prev ? [place.review.prev] : []), place.review.next] : []));

  const basic: MenuEntry[] = [];
  if (!archived && !place.hoverWide) {
    if (!place.compactTouch) basic.push(...slotted(place.slot("share")));
    if (!place.readonly && !place.editing) basic.push(action("edit", t("common.edit")));
    basic.push(action("copy", t("common.copy")));
    if (!place.onMemoPage && place.hasDetailHandler) basic.push(action("view-detail", t("memo.view-detail")));
  }
  sections.push(basic);

  const organise: MenuEntry[] = [];
  if (editable) {
    if (!place.hoverWide) organise.push(action("pin", t(memo.pinned ? "common.unpin" : "common.pin")));
    if (!place.onMemoPage && place.hostPage !== "review") organise.push(action("annotate", t("memo.annotate")));
    if (!place.onMemoPage) organise.push(action("find-related", t("memo.find-related")));
    if (completed) {
      organise.push(action("collapse-tasks", t(place.tasksCollapsed ? "memo.expand-completed-task-list-items" : "memo.collapse-completed-task-list-items")));
    }
  }
  sections.push(organise);

  sections.push(editable ? slotted(place.slot("ai")) : []);
  sections.push(editable ? slotted([...place.slot("template"), ...place.slot("scan")]) : []);
  sections.push(comment ? [] : [action("export", t("memo.export-document"))]);

  const recycle: MenuEntry[] = [];
  if (comment) {
    if (place.isAuthor) recycle.push(action("delete", t("common.delete")));
  } else if (!place.readonly) {
    recycle.push(archived ? action("restore", t("common.restore")) : action("archive", t("memo.move-to-recycle-bin")));
    if (archived && place.hostPage === "archive") recycle.push(action("delete", t("common.delete")));
    if (completed && !archived) recycle.push(action("remove-completed", t("memo.remove-completed-task-list-items")));
  }
  sections.push(recycle);

  return sections.filter((s) => s.length > 0);
}

/** "YYYY-MM-DD HH:mm" in local time. */
export function lastEditedText(date: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())} ${p(date.getHours())}:${p(date.getMinutes())}`;
}
