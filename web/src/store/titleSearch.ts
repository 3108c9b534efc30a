// Memos whose title (first text line) is a given title: what an unresolved title link points at.

import type { Memo } from "@quorvale/proto";
import { collapseWhitespace, firstTextLine } from "../format/titles";

export type ListMemosPage = (request: { pageSize: number; pageToken?: string; filter: string }) => Promise<{ memos: Memo[]; nextPageToken: string }>;

const PAGE_SIZE = 50;
const MAX_PAGES = 4;
const MAX_MATCHES = 20;

const titleKey = (text: string) => collapseWhitespace(firstTextLine(text)).toLowerCase();

/**
 * Up to 20 memos, other than `excludeName`, whose first text line equals the title's (white space
 * collapsed, case ignored), searched page by page; `creator` (a user name) narrows the search to that user.
 * Errors of the listing propagate.
 */
export async function findMemosByTitle(
  title: string,
  listMemos: ListMemosPage,
  opts: { creator?: string; excludeName?: string } = {},
): Promise<Memo[]> {
  const line = firstTextLine(title);
  if (!line) return [];
  const wanted = titleKey(title);
  const id = /^users\/(\d+)$/.exec(opts.creator ?? "")?.[1];
  const filter = [id && `creator_id == ${id}`, `content.contains(${JSON.stringify(line)})`].filter(Boolean).join(" && ");
  const matches: Memo[] = [];
  const seen = new Set<string>();
  let token: string | undefined;
  for (let page = 0; page < MAX_PAGES && matches.length < MAX_MATCHES; page++) {
    const res = await listMemos({ pageSize: PAGE_SIZE, pageToken: token, filter });
    for (const memo of res.memos) {
      if (memo.name === opts.excludeName || seen.has(memo.name)) continue;
      seen.add(memo.name);
      if (titleKey(memo.content) === wanted) matches.push(memo);
      if (matches.length >= MAX_MATCHES) break;
    }
    token = res.nextPageToken || undefined;
    if (!token) break;
  }
  return matches;
}
