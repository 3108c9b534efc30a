// What the card's context menu offers, and the texts it copies.
import { State, type Memo } from "@quorvale/proto";

export interface MemoMenuOptions {
  readonly: boolean;
  /** The card sits on the archive page, where archived memos can be deleted for good. */
  archivePage?: boolean;
  /** Opens a memo (the duplicate, once made). */
  onOpen?: (memo: Memo) => void;
  /** The memo can be opened in a window of its own from here. */
  newWindow?: boolean;
}

export interface MemoMenuItem {
  id: "pin" | "copy-content" | "copy-link" | "copy-identifier" | "open-in-new-window" | "duplicate" | "archive" | "restore" | "delete";
  label: string;
}

export const shortId = (name: string) => name.replace(/^memos\//, "");

/** The address that opens the memo's detail page. */
export const memoLink = (name: string, origin = window.location.origin) => `${origin}/m/${shortId(name)}`;

/** Which entries the menu offers for a memo. */
export function menuItems(memo: Memo, opts: MemoMenuOptions, t: (key: string) => string): MemoMenuItem[] {
  const archived = memo.state === State.ARCHIVED;
  const comment = !!memo.parent;
  const items: MemoMenuItem[] = [];
  if (!opts.readonly && !archived && !comment) items.push({ id: "pin", label: t(memo.pinned ? "common.unpin" : "common.pin") });
  items.push({ id: "copy-content", label: t("memo.copy-content") });
  items.push({ id: "copy-link", label: t("memo.copy-link") });
  items.push({ id: "copy-identifier", label: t("memo.copy-identifier") });
  if (opts.newWindow) items.push({ id: "open-in-new-window", label: t("navigation.open-in-new-window") });
  if (!opts.readonly) {
    items.push({ id: "duplicate", label: t("memo.duplicate") });
    items.push(archived ? { id: "restore", label: t("common.restore") } : { id: "archive", label: t("memo.move-to-recycle-bin") });
    if ((archived && opts.archivePage) || comment) items.push({ id: "delete", label: t("common.delete") });
  }
  return items;
}
