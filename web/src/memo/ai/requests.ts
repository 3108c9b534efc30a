// Requests for the memo AI tools from outside an editor: the memo menu's AI entries and the length strip's
// split button ask here; the one host in the frame (MemoAiHost) answers the request in view.
import type { Memo } from "@quorvale/proto";
import { toast } from "../../frame/toast";
import type { MenuSlot, SlotEntry } from "../actions/slots";
import { canSplit } from "./luhmann";

export type MemoAiRequest = { kind: "split"; memoName: string } | { kind: "tags"; memo: Memo } | { kind: "article"; memoName: string };

let request: (MemoAiRequest & { seq: number }) | null = null;
let seq = 0;
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());

export const subscribeMemoAi = (l: () => void) => (listeners.add(l), () => void listeners.delete(l));

export function requestMemoAi(next: MemoAiRequest): void {
  request = { ...next, seq: ++seq };
  emit();
}

/** The request in view, numbered so that asking again for the same memo opens a fresh dialog. */
export function pendingMemoAi(): (MemoAiRequest & { seq: number }) | null {
  return request;
}

export function finishMemoAi(): void {
  request = null;
  emit();
}

/** The split of a memo, or the notice that it has too little text for one. */
export function requestLuhmannSplit(memoName: string, content: string, t: (key: string) => string): void {
  if (!canSplit(content)) toast(t("memo.luhmann-card-no-body"));
  else requestMemoAi({ kind: "split", memoName });
}

/**
 * The memo menu's AI entries for memos the user may change: tag recommendation; an article written from it
 * (not from an article or a collection); the split into cards (not of an article or of a card a split made).
 */
export const memoAiMenuSlot: MenuSlot = (memo, ctx) => {
  if (ctx.readonly) return [];
  const article = memo.article !== undefined;
  const entries: SlotEntry[] = [{ id: "recommend-tags", label: ctx.t("memo.recommend-tags"), run: (m) => requestMemoAi({ kind: "tags", memo: m }) }];
  if (!article && !memo.collection) {
    entries.push({ id: "compose-article", label: ctx.t("memo.compose-article"), run: (m) => requestMemoAi({ kind: "article", memoName: m.name }) });
  }
  if (!article && memo.source !== "luhmann_split") {
    entries.push({ id: "luhmann-card", label: ctx.t("memo.luhmann-card"), run: (m) => requestLuhmannSplit(m.name, m.content, ctx.t) });
  }
  return entries;
};
