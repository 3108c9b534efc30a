// The card a board embed shows: the board's stored picture for the current theme (as an image of a blob, so
// the SVG never becomes part of the page), a placeholder for boards the user may not see, and the way in.

import { Code, ConnectError } from "@connectrpc/connect";
import { useEffect, useMemo, type JSX, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { boardSvg, useBoard, useIsDarkTheme } from "./board";

export interface BoardEmbedCardProps {
  uid: string;
  /** Opens an app route ("/board/<uid>"). */
  open: (path: string) => void;
}

function LockIcon(): JSX.Element {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M5 11h14v10H5zM8 11V7a4 4 0 0 1 8 0v4" />
    </svg>
  );
}

export function BoardEmbedCard({ uid, open }: BoardEmbedCardProps): JSX.Element {
  const { t } = useTranslation();
  const dark = useIsDarkTheme();
  const query = useBoard(uid);
  const svg = boardSvg(query.data, dark);
  const url = useMemo(() => (svg ? URL.createObjectURL(new Blob([svg], { type: "image/svg+xml" })) : ""), [svg]);
  useEffect(() => () => void (url && URL.revokeObjectURL(url)), [url]);

  const code = query.error ? ConnectError.from(query.error).code : null;
  if (code === Code.PermissionDenied) {
    return (
      <span className="memo-embed inline-flex items-center gap-1 rounded-md border border-border px-2 py-1 text-sm text-muted-foreground" data-board-private="">
        <LockIcon />
        {t("board.private-placeholder")}
      </span>
    );
  }
  if (query.isLoading) {
    return <div className="memo-embed h-36 animate-pulse rounded-lg bg-muted" role="status" aria-label={t("memo.embed-loading")} />;
  }
  const go = () => open(`/board/${uid}`);
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      go();
    }
  };
  return (
    <div role="button" tabIndex={0} aria-label={t("memo.embed-open-source")} className="memo-embed cursor-pointer" onClick={go} onKeyDown={onKey} data-board-uid={uid}>
      <div className="board-paper overflow-hidden rounded-lg border border-border bg-card" style={{ minHeight: 140 }}>
        {query.error ? <span className="p-2 text-xs text-muted-foreground">{uid}</span> : url ? <img src={url} alt="" draggable={false} className="block w-full" /> : null}
      </div>
    </div>
  );
}
