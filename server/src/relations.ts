// The reading assistant's relations between memos: the stored row and the record the plain route sends.

/** A relation as the relations route sends it. */
export interface ReadingRelation {
  memo: string;
  related: string;
  kind: string;
  crossBook: boolean;
  reason: string;
  source: string;
  status: string;
  lineHash: string;
  updatedTs: number;
}

/** What a test gives to add a relation: the two memos, the rest defaulted. */
export type ReadingRelationInput = Pick<ReadingRelation, "memo" | "related"> & Partial<ReadingRelation>;

/** A row of `reading_relation`, without its owner. */
export interface ReadingRelationRow {
  memo: string;
  related: string;
  kind: string;
  cross_book: number;
  reason: string;
  source: string;
  status: string;
  line_hash: string;
  updated_ts: number;
}

export function relationOfRow(r: ReadingRelationRow): ReadingRelation {
  return {
    memo: r.memo,
    related: r.related,
    kind: r.kind,
    crossBook: r.cross_book === 1,
    reason: r.reason,
    source: r.source,
    status: r.status,
    lineHash: r.line_hash,
    updatedTs: r.updated_ts,
  };
}
