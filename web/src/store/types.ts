// Wire messages the store converts to and from rows.
export type {
  Memo,
  Attachment,
  MemoRelation,
  MemoRelation_Memo,
  ListMemosResponse,
  ListMemoCommentsResponse,
  ListWalkCorpusResponse,
  WalkCorpusMemo,
} from "@quorvale/proto";

/** The fields of a list request the store reads; callers may pass a plain object. */
export interface ListMemosRequest {
  pageSize?: number;
  pageToken?: string;
  state?: number | string;
  orderBy?: string;
  filter?: string;
  onlyCollections?: boolean;
}
