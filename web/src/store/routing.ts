// Where each memo create, update and delete goes: the local mirror (pushed later) or the server at once.

import type { Memo } from "@quorvale/proto";
import { dbExecute } from "./db";
import { env, isLocalMirrorEnabled, isOfflineMode, serverWrite } from "./env";
import { localStoreUserName } from "./localStore";
import { applyRowEvent, upsertServerMemo } from "./rowExec";
import { stateText, visibilityText } from "./memoMap";
import { repoGetMemo } from "./queries";
import { createLocalMemo, deleteLocalMemo, LOCAL_WRITABLE_FIELDS, MissingLocalMemoError, updateLocalMemo, type LocalMemoChanges } from "./writes";

function needsServerNow(memo: Memo): boolean {
  return (
    memo.collection ||
    memo.relations.length > 0 ||
    !!memo.parent ||
    !!memo.location ||
    (memo.attachments.length > 0 && env.isOnline())
  );
}

export async function createMemoWithMirror(memo: Memo): Promise<Memo> {
  if (!isLocalMirrorEnabled()) return serverWrite(() => env.server.createMemo(memo));
  if (needsServerNow(memo)) {
    const created = await serverWrite(() => env.server.createMemo(memo));
    await upsertServerMemo(created);
    env.scheduleSync();
    return created;
  }
  const local = await createLocalMemo({
    content: memo.content,
    visibility: memo.visibility,
    creator: localStoreUserName(),
    template: memo.template?.name ? { id: memo.template.id, name: memo.template.name } : undefined,
  });
  env.scheduleSync();
  return local;
}

/**
 * Stores the answer of an online update by the one rule for server copies: a row without unsynced work
 * takes it; a row with unsynced edits keeps them (merged with the answer), and the fields the update set
 * explicitly are taken from the answer so the next push does not undo them. A locally deleted row stays
 * deleted (its delete is pushed next).
 */
async function storeOnlineAnswer(answer: Memo, paths: string[]): Promise<void> {
  const { plan, row } = await applyRowEvent(answer.name, { kind: "server-copy", memo: answer });
  if (!row || plan.kind === "take-server" || plan.kind === "conflict-copy") return;
  if (row.sync_status === "deleted") return;
  const sets: string[] = [];
  const values: (string | number)[] = [];
  if (paths.includes("visibility")) {
    sets.push("visibility = ?");
    values.push(visibilityText(answer.visibility));
  }
  if (paths.includes("pinned")) {
    sets.push("pinned = ?");
    values.push(answer.pinned ? 1 : 0);
  }
  if (paths.includes("state")) {
    sets.push("state = ?");
    values.push(stateText(answer.state));
  }
  if (sets.length) await dbExecute(`UPDATE memo SET ${sets.join(", ")} WHERE name = ?`, [...values, answer.name]);
}

export async function updateMemoWithMirror(memo: Memo, paths: string[]): Promise<Memo> {
  const mirror = isLocalMirrorEnabled();
  const offline = isOfflineMode();
  const local =
    mirror &&
    paths.length > 0 &&
    paths.every((p) => (LOCAL_WRITABLE_FIELDS as readonly string[]).includes(p) || (p === "attachments" && offline));
  if (!local) {
    const answer = await serverWrite(() => env.server.updateMemo(memo, paths));
    if (mirror) await storeOnlineAnswer(answer, paths);
    env.scheduleSync();
    return answer;
  }
  const fields = ["content", "visibility", "pinned", "state"].filter((f) => paths.includes(f));
  if (fields.length === 0 && paths.includes("attachments")) {
    // The attachment rows were staged already; the memo row itself does not change.
    env.scheduleSync();
    return repoGetMemo(memo.name);
  }
  const changes: LocalMemoChanges = {};
  if (paths.includes("content")) changes.content = memo.content;
  if (paths.includes("visibility")) changes.visibility = memo.visibility;
  if (paths.includes("pinned")) changes.pinned = memo.pinned;
  if (paths.includes("state")) changes.state = memo.state;
  let updated: Memo;
  try {
    updated = await updateLocalMemo(memo.name, changes);
  } catch (e) {
    // A memo the server made that no pull has brought yet (a paper opened right away): its row comes
    // first, then the edit lands on it.
    if (!(e instanceof MissingLocalMemoError) || offline) throw e;
    await upsertServerMemo(await env.server.getMemo(memo.name));
    updated = await updateLocalMemo(memo.name, changes);
  }
  env.scheduleSync();
  return updated;
}

export async function deleteMemoWithMirror(name: string): Promise<void> {
  if (!isLocalMirrorEnabled()) {
    await serverWrite(() => env.server.deleteMemo(name));
    return;
  }
  await deleteLocalMemo(name);
  env.scheduleSync();
}
