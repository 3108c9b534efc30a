// "Write an article from this": a new paper from a source card, opened in the workspace's desk.
import i18next from "i18next";
import { toast } from "../../frame/toast";
import { composeClient } from "./composeClient";

/** The workspace address of a paper at the desk. */
export function deskAddress(paperUid: string): string {
  return `/?${new URLSearchParams({ memo: paperUid, desk: "1" }).toString()}`;
}

/** Opens a new paper from the card; answers whether it opened (a failure is told by a toast). */
export async function openPaperFrom(sourceUid: string, navigate: (to: string) => void): Promise<boolean> {
  try {
    const paper = await composeClient.openDraft(sourceUid);
    const uid = paper.name.slice(paper.name.lastIndexOf("/") + 1);
    if (!uid) throw new Error("no paper");
    navigate(deskAddress(uid));
    return true;
  } catch {
    toast.error(i18next.t("compose.paper.open-failed"));
    return false;
  }
}
