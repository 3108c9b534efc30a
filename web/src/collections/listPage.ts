// Which list the home route shows (the memos, the collections, or one collection) from its address, the moves
// between them, and what a collection's row says about it.
import { timestampDate } from "@bufbuild/protobuf/wkt";
import type { Memo } from "@quorvale/proto";
import { quoteFilterString, uidInFilter } from "../memo/filter";
import { collectionMemberUids, collectionTitle } from "./model";

export type ListPageKind = { kind: "home" } | { kind: "collections" } | { kind: "collection"; uid: string };

const UID = /^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?$/;

/** One collection ("collection" = its id) wins over the collections list ("view" = "collections"). */
export function listPageOf(params: URLSearchParams): ListPageKind {
  const uid = params.get("collection") ?? "";
  if (UID.test(uid)) return { kind: "collection", uid };
  if (params.get("view") === "collections") return { kind: "collections" };
  return { kind: "home" };
}

/** The collections list; the memo pane and the home filters stay as they are. */
export function showCollections(current: URLSearchParams): URLSearchParams {
  const next = new URLSearchParams(current);
  next.set("view", "collections");
  next.delete("collection");
  return next;
}

export function openCollection(current: URLSearchParams, uid: string): URLSearchParams {
  const next = showCollections(current);
  next.set("collection", uid);
  return next;
}

export function leaveCollections(current: URLSearchParams): URLSearchParams {
  const next = new URLSearchParams(current);
  next.delete("view");
  next.delete("collection");
  return next;
}

export interface CollectionSummary {
  uid: string;
  title: string;
  members: number;
  /** When a card was last added: the collection's update time, known only when it has members. */
  lastAdded: Date | null;
}

export function collectionSummary(memo: Memo): CollectionSummary {
  const members = collectionMemberUids(memo.content).length;
  return {
    uid: memo.name.slice("memos/".length),
    title: collectionTitle(memo.content),
    members,
    lastAdded: members > 0 && memo.updateTime ? timestampDate(memo.updateTime) : null,
  };
}

/** A created collection's name as the dialog sends it; null when there is nothing to name it by. */
export function collectionName(input: string): string | null {
  const name = input.trim();
  return name ? name : null;
}

/** A collection's member list: its members (none gives one empty id), narrowed by the search in it when it holds text. */
export function collectionListFilter(uids: readonly string[], query: string): string {
  const q = query.trim();
  return q ? `${uidInFilter(uids)} && content.contains(${quoteFilterString(q)})` : uidInFilter(uids);
}
