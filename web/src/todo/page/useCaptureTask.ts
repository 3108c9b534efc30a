// Saving a captured task as a new transient task, shared by the wide layout's capture bar and the narrow
// layout's capture sheet: a fresh uid, the note as glyph lines, a toast whose undo deletes it again.

import { useTranslation } from "react-i18next";
import { childBlockLines } from "../../tasks";
import { toast } from "../../frame/toast";
import type { CaptureDraft } from "../phrases";
import { newTaskUid, useTodoMutations } from "../services";

/** Resolves true when the task was saved; a failure shows its toast and keeps the caller's text. */
export function useCaptureTask(): (draft: CaptureDraft, listUid: string) => Promise<boolean> {
  const { t } = useTranslation();
  const mutations = useTodoMutations();
  return async (draft, listUid) => {
    const uid = newTaskUid();
    const title = draft.title.trim();
    try {
      await mutations.transient.create(uid, {
        title,
        description: draft.note ? childBlockLines({ note: draft.note, images: [], subtasks: [] }).join("\n") : "",
        priority: draft.priority ?? "",
        plannedDate: draft.scheduled ?? "",
        dueDate: draft.due ?? "",
        reminder: draft.reminder ?? "",
        repeat: "",
        listUid,
        completedOn: "",
      });
    } catch {
      toast.error(`${t("todo.write-failed")} · ${title}`);
      return false;
    }
    toast(t("todo.capture.saved", { target: t("todo.capture.transient") }), {
      duration: 5000,
      action: { label: t("common.undo"), onClick: () => void mutations.transient.remove(uid).catch(() => toast.error(t("todo.write-failed"))) },
    });
    return true;
  };
}
