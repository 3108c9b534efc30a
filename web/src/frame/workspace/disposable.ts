// Memos the compose button created blank and the user left blank are deleted again. Before any deletion
// the memo is read afresh and must still be empty, without attachments and without a stored draft: a card
// filled meanwhile (another window, another device through sync) is only forgotten, never deleted.
import type { Memo } from "@quorvale/proto";
import type { DisposableList } from "../../composer/drafts/disposable";

export interface SweepDeps {
  list: DisposableList;
  hasDraft(name: string): boolean;
  read(name: string): Promise<Memo>;
  remove(name: string): Promise<void>;
}

export function isBlankMemo(memo: Pick<Memo, "content" | "attachments">): boolean {
  return memo.content.trim() === "" && memo.attachments.length === 0;
}

/** Checks every disposable card of the user except the one now open; answers the names deleted. */
export async function sweepDisposable(deps: SweepDeps, username: string, keep: string | null): Promise<string[]> {
  const deleted: string[] = [];
  for (const card of deps.list.all()) {
    if (card.username !== username || card.name === keep) continue;
    if (!deps.list.take(card.name)) continue; // another window took it
    try {
      if (deps.hasDraft(card.name)) continue;
      const memo = await deps.read(card.name);
      if (!isBlankMemo(memo)) continue;
      await deps.remove(card.name);
      deleted.push(card.name);
    } catch {
      // unreadable or not deletable: forgotten, left as it is
    }
  }
  return deleted;
}
