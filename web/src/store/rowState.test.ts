import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, type Memo } from "@quorvale/proto";
import { secsToTimestamp } from "./memoMap";
import { CREATE_SENT, transition, type Plan, type RowEvent, type RowFacts } from "./rowState";

const memo = (content: string, secs: number): Memo => create(MemoSchema, { name: "memos/a", creator: "users/1", content, updateTime: secsToTimestamp(secs) });

const ROWS: Record<string, RowFacts | undefined> = {
  absent: undefined,
  synced: { sync_status: "synced", content: "base", base_content: "base", base_update_time: 100, local_update_time: 7 },
  "dirty, text edited": { sync_status: "dirty", content: "base\nmine", base_content: "base", base_update_time: 100, local_update_time: 7 },
  "dirty, fields only": { sync_status: "dirty", content: "base", base_content: "base", base_update_time: 100, local_update_time: 7 },
  "dirty, no base": { sync_status: "dirty", content: "mine", base_content: "", base_update_time: 0, local_update_time: 7 },
  "pending, never sent": { sync_status: "pending_create", content: "new", base_content: "", base_update_time: 0, local_update_time: 7 },
  "pending, sent": { sync_status: "pending_create", content: "new", base_content: "", base_update_time: CREATE_SENT, local_update_time: 7 },
  deleted: { sync_status: "deleted", content: "base", base_content: "base", base_update_time: 100, local_update_time: 7 },
  "deleted, creation sent": { sync_status: "deleted", content: "new", base_content: "", base_update_time: CREATE_SENT, local_update_time: 7 },
  "deleted, brought back": { sync_status: "deleted", content: "base\nmine", base_content: "base", base_update_time: CREATE_SENT, local_update_time: 7 },
  "unknown state": { sync_status: "weird", content: "x", base_content: "x", base_update_time: 100, local_update_time: 7 },
};

const EVENTS: Record<string, RowEvent> = {
  "local edit": { kind: "local-edit" },
  "local delete": { kind: "local-delete" },
  "create sent": { kind: "create-sent" },
  "push accepted": { kind: "push-accepted", sent: { stamp: 7, content: "sent" }, updateTime: 200 },
  "push accepted, edited since": { kind: "push-accepted", sent: { stamp: 6, content: "sent" }, updateTime: 200 },
  "push accepted, fields owed": { kind: "push-accepted", sent: { stamp: 7, content: "sent" }, updateTime: 200, owesFields: true },
  "push accepted with answer": { kind: "push-accepted", sent: { stamp: 7, content: "sent" }, updateTime: 200, answer: memo("answer", 200) },
  "newer server copy": { kind: "server-copy", memo: memo("base\ntheirs", 200) },
  "the base again": { kind: "server-copy", memo: memo("base", 100) },
  "own push seen before its answer": { kind: "server-copy", memo: memo("sent", 200), inFlight: "sent" },
  "another copy while a push is under way": { kind: "server-copy", memo: memo("base\ntheirs", 200), inFlight: "sent" },
  "already exists, same": { kind: "already-exists", memo: memo("new", 150), sameFields: true },
  "already exists, other fields": { kind: "already-exists", memo: memo("new", 150), sameFields: false },
  "already exists, other text": { kind: "already-exists", memo: memo("theirs", 150), sameFields: true },
  "server gone": { kind: "server-gone" },
  "before delete, newer text": { kind: "before-delete", memo: memo("base\ntheirs", 200) },
  "before delete, same text later": { kind: "before-delete", memo: memo("base", 200) },
  "before delete, unchanged": { kind: "before-delete", memo: memo("base", 100) },
  "before delete, own text": { kind: "before-delete", memo: memo("new", 150) },
};

/** A plan in a few words: its kind, the new state, the base time it sets. */
function brief(plan: Plan): string {
  switch (plan.kind) {
    case "set":
      return `set ${plan.status}${plan.base ? ` base ${plan.base.time}` : ""}`;
    case "take-server":
      return `take ${plan.memo.content}${plan.notice ? " (kept newer)" : ""}`;
    case "merge":
      return `merge → ${JSON.stringify(plan.content)}`;
    default:
      return plan.kind;
  }
}

// One line per state and event that matters; everything not listed keeps the row as it is.
const TABLE: [string, string, string][] = [
  ["absent", "newer server copy", "take base\ntheirs"],
  ["absent", "local edit", "keep"],
  ["absent", "server gone", "keep"],

  ["synced", "local edit", "set dirty"],
  ["synced", "local delete", "set deleted"],
  ["synced", "newer server copy", "take base\ntheirs"],
  ["synced", "push accepted", "keep"],
  ["synced", "server gone", "remove"],
  ["synced", "before delete, newer text", "keep"],

  ["dirty, text edited", "local edit", "set dirty"],
  ["dirty, text edited", "local delete", "set deleted"],
  ["dirty, text edited", "push accepted", "set synced base 200"],
  ["dirty, text edited", "push accepted, edited since", "set dirty base 200"],
  ["dirty, text edited", "push accepted with answer", "take answer"],
  ["dirty, text edited", "newer server copy", 'merge → "base\\nmine\\ntheirs"'],
  ["dirty, text edited", "the base again", "keep"],
  // A NotFound on an update of a row with edits revives it as a new memo; it is not thrown away.
  ["dirty, text edited", "server gone", "set pending_create base 0"],
  ["dirty, fields only", "server gone", "remove"],
  ["dirty, no base", "newer server copy", "conflict-copy"],
  ["dirty, text edited", "already exists, same", "keep"],

  ["pending, never sent", "local edit", "set pending_create"],
  ["pending, never sent", "local delete", "remove"],
  ["pending, never sent", "create sent", `set pending_create base ${CREATE_SENT}`],
  ["pending, sent", "create sent", "set pending_create"],
  ["pending, sent", "local delete", "set deleted"],
  ["pending, sent", "push accepted", "set synced base 200"],
  ["pending, sent", "push accepted, edited since", "set dirty base 200"],
  ["pending, sent", "push accepted, fields owed", "set dirty base 200"],
  ["pending, sent", "already exists, same", "set synced base 150"],
  ["pending, sent", "already exists, other fields", "set dirty base 150"],
  ["pending, sent", "already exists, other text", "conflict-copy"],
  ["pending, sent", "newer server copy", "conflict-copy"],
  ["pending, sent", "server gone", "set pending_create base 0"],

  ["deleted", "local edit", "set dirty"],
  ["deleted", "local delete", "keep"],
  ["deleted", "newer server copy", "keep"],
  // The push's own claim moves the base, so a later attempt does not take it for another device's edit.
  ["deleted", "push accepted", "set deleted base 200"],
  ["deleted", "server gone", "remove"],
  // A delete is undone by a newer server copy: the other device's edit is kept.
  ["deleted", "before delete, newer text", "take base\ntheirs (kept newer)"],
  ["deleted", "before delete, same text later", "send-delete"],
  ["deleted", "before delete, unchanged", "send-delete"],
  // Never agreed on a version: only a server copy with this row's own text is deleted; any other text is
  // another device's (the created memo edited there, or the same id brought back there first).
  ["deleted, creation sent", "already exists, same", "keep"],
  ["deleted, creation sent", "before delete, own text", "send-delete"],
  ["deleted, creation sent", "before delete, newer text", "take base\ntheirs (kept newer)"],
  ["deleted, brought back", "before delete, unchanged", "take base (kept newer)"],

  // The server's copy of the text a push is sending is this device's own: it becomes the base, and an
  // edit made meanwhile, even one back to the old base (an undo), stays to be pushed.
  ["dirty, fields only", "own push seen before its answer", "set dirty base 200"],
  ["dirty, text edited", "own push seen before its answer", "set dirty base 200"],
  ["pending, sent", "own push seen before its answer", "set dirty base 200"],
  ["synced", "own push seen before its answer", "take sent"],
  ["deleted", "own push seen before its answer", "keep"],
  ["dirty, fields only", "another copy while a push is under way", 'merge → "base\\ntheirs"'],

  ["unknown state", "local edit", "keep"],
  ["unknown state", "server gone", "keep"],
];

describe("row state transitions", () => {
  it.each(TABLE)("%s + %s → %s", (row, event, expected) => {
    expect(brief(transition(ROWS[row], EVENTS[event]))).toBe(expected);
  });

  it("a row with edits never loses them to any server event", () => {
    const serverEvents = Object.entries(EVENTS).filter(([, e]) => e.kind !== "local-edit" && e.kind !== "local-delete");
    for (const name of ["dirty, text edited", "pending, never sent", "pending, sent", "dirty, no base"]) {
      const row = ROWS[name]!;
      for (const [eventName, event] of serverEvents) {
        const plan = transition(row, event);
        const stamp = event.kind === "push-accepted" ? event.sent.stamp : -99;
        const serverText = "memo" in event ? event.memo.content : undefined;
        // The row's text survives: kept, merged, copied, or the server holds exactly this version.
        const keepsText =
          serverText === row.content ||
          plan.kind === "keep" ||
          plan.kind === "conflict-copy" ||
          (plan.kind === "merge" && plan.content.includes(row.content)) ||
          (plan.kind === "set" && plan.status !== "synced") ||
          ((plan.kind === "set" || plan.kind === "take-server") && stamp === row.local_update_time);
        expect(keepsText, `${name} + ${eventName} → ${brief(plan)}`).toBe(true);
      }
    }
  });
});
