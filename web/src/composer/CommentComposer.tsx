// The composer under a memo for writing a comment. Its draft belongs to the memo as it is now: once the memo
// changes, an old half-written comment is not offered under the new version.

import { timestampMs } from "@bufbuild/protobuf/wkt";
import type { Memo } from "@quorvale/proto";
import { MemoComposer } from "./MemoComposer";

export function commentCacheKey(memo: Pick<Memo, "name" | "updateTime">): string {
  return `${memo.name}${memo.updateTime ? timestampMs(memo.updateTime) : ""}-comment`;
}

export interface CommentComposerProps {
  memo: Memo;
  /** The block the comment is about. */
  anchor?: string;
  placeholder?: string;
  /** The draft's key when the host keeps its own (default: the memo as it is now). */
  cacheKey?: string;
  /** Takes the focus on opening (default on). */
  autoFocus?: boolean;
  className?: string;
  onConfirm?: (commentName: string) => void;
  onCancel?: () => void;
}

export function CommentComposer(props: CommentComposerProps) {
  return (
    <MemoComposer
      parentMemoName={props.memo.name}
      commentAnchor={props.anchor}
      cacheKey={props.cacheKey ?? commentCacheKey(props.memo)}
      toolbar="compose"
      placeholder={props.placeholder}
      className={props.className}
      autoFocus={props.autoFocus ?? true}
      onConfirm={props.onConfirm}
      onCancel={props.onCancel}
    />
  );
}
