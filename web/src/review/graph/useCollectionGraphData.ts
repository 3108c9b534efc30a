// A collection's graph: its members (the "uid in" list, no request without members) and the relations among them.
import { useMemo } from "react";
import type { Memo } from "@quorvale/proto";
import { useTranslation } from "react-i18next";
import { collectionMemberUids } from "../../collections/model";
import { useCollectionList, useCollectionMembers } from "../../collections/queries";
import { buildCollectionGraph, type CollectionGraphData } from "./data";

const MEMBERS_PAGE = 250;

export interface CollectionGraph extends CollectionGraphData {
  loading: boolean;
  /** The loaded members by name, for rows that show a member. */
  memos: Map<string, Memo>;
}

export function useCollectionGraphData(collectionUid: string): CollectionGraph {
  const { t } = useTranslation();
  const list = useCollectionList();
  const collection = list.data?.memos.find((m) => m.name === `memos/${collectionUid}`);
  const content = collection?.content ?? "";
  const uids = useMemo(() => collectionMemberUids(content), [content]);
  const members = useCollectionMembers(uids, MEMBERS_PAGE);
  const memos = members.data?.memos;
  const untitled = t("editor.doc-untitled");
  const data = useMemo(() => buildCollectionGraph(uids.length ? (memos ?? []) : [], untitled), [uids.length, memos, untitled]);
  const byName = useMemo(() => new Map((memos ?? []).map((m) => [m.name, m])), [memos]);
  return { ...data, memos: byName, loading: list.isPending || (uids.length > 0 && members.isPending) };
}
