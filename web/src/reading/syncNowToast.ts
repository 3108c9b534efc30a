// Starting rounds: the sync-result toast, "sync now" and the first round (its selection, then the trigger),
// shared by the reading page's cards and the sync settings.
import i18n from "i18next";
import type { QueryClient } from "@tanstack/react-query";
import type { ReadingBook, ReadingSource } from "@quorvale/proto";
import { serverErrorKey } from "../api";
import { readingSyncServiceClient } from "../api/services/readingSync";
import { toast } from "../frame/toast";
import { PROVIDER, readingKeys, refetchAfterStart } from "./api";
import { firstChoices, firstSelection, NS, syncResultToast } from "./rules";

export function showSyncResult(r: { started: boolean; reason: string; retryAfterSeconds: number }): void {
  const { key, values, info } = syncResultToast(r);
  const text = i18n.t(key, values);
  if (info) toast(text);
  else toast.success(text);
}

export function showReadingError(error: unknown, fallbackKey: string): void {
  toast.error(i18n.t(serverErrorKey(error, `${NS}.${fallbackKey}`)));
}

/** Sync now: the trigger, its toast, the sources reloaded. */
export async function syncNow(client: QueryClient): Promise<void> {
  try {
    showSyncResult(await readingSyncServiceClient.triggerReadingSync({ provider: PROVIDER }));
  } catch (e) {
    showReadingError(e, "sync-failed");
  }
  void client.invalidateQueries({ queryKey: readingKeys.sources });
}

/** The first round: the selection with the remembered choices and every selected pending book, then the trigger. */
export async function startFirstRound(client: QueryClient, source: ReadingSource, pending: readonly ReadingBook[]): Promise<boolean> {
  try {
    if (source.needsBookSelection) {
      const sel = firstSelection(source, firstChoices.get());
      await readingSyncServiceClient.updateReadingSelection({
        provider: PROVIDER,
        timeFrom: sel.timeFrom,
        contentScope: sel.scope,
        cardMode: sel.cardMode,
        books: pending.filter((b) => b.selected).map((b) => ({ bookId: b.bookId, selected: true })),
      });
    }
    const r = await readingSyncServiceClient.triggerReadingSync({ provider: PROVIDER });
    firstChoices.set(null);
    showSyncResult(r);
    void refetchAfterStart(client, source.importedCount);
    void client.invalidateQueries({ queryKey: readingKeys.allBooks });
    return true;
  } catch (e) {
    showReadingError(e, "save-failed");
    return false;
  }
}
