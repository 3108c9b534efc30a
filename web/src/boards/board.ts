// Boards as embeds read them: the board query (a missing board is null, not an error), the picture for the
// current theme, and whether the page shows a dark theme.

import { Code, ConnectError } from "@connectrpc/connect";
import type { Board } from "@quorvale/proto";
import { useQuery } from "@tanstack/react-query";
import { useSyncExternalStore } from "react";
import { boardServiceClient } from "../api/services/board";

export const boardKeys = {
  detail: (uid: string) => ["boards", "detail", uid] as const,
};

type Reader = { getBoard(req: { uid: string }): Promise<Board> };

export async function fetchBoard(uid: string, client: Reader = boardServiceClient): Promise<Board | null> {
  try {
    return await client.getBoard({ uid });
  } catch (err) {
    if (ConnectError.from(err).code === Code.NotFound) return null;
    throw err;
  }
}

export function useBoard(uid: string) {
  return useQuery({
    queryKey: boardKeys.detail(uid),
    queryFn: () => fetchBoard(uid),
    staleTime: 30_000,
    enabled: !!uid,
    retry: (count, err) => ConnectError.from(err).code !== Code.PermissionDenied && count < 2,
  });
}

/** The stored picture for the theme, each falling back to the other; empty without one. */
export function boardSvg(board: Pick<Board, "svgLight" | "svgDark"> | null | undefined, dark: boolean): string {
  if (!board) return "";
  return dark ? board.svgDark || board.svgLight : board.svgLight || board.svgDark;
}

export const isDarkThemeName = (name: string | null | undefined): boolean => !!name && name.endsWith("-dark");

function subscribeTheme(cb: () => void): () => void {
  const observer = new MutationObserver(cb);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  return () => observer.disconnect();
}
const readTheme = () => isDarkThemeName(document.documentElement.getAttribute("data-theme"));

/** Whether the page's theme is a dark one; follows changes of the theme attribute. */
export function useIsDarkTheme(): boolean {
  return useSyncExternalStore(subscribeTheme, readTheme, () => false);
}
