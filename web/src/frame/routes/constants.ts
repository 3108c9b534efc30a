// One table of route paths, shared by everything that navigates.
export const ROUTES = {
  ROOT: "/",
  ATTACHMENTS: "/attachments",
  INBOX: "/inbox",
  INSIGHT: "/insight",
  LEGACY_WEEKLY_REPORT: "/weekly-report",
  RANDOM_REVIEW: "/random-review",
  RANDOM_WALK: "/random-walk",
  REVIEW_HISTORY: "/random-review/history",
  TODO: "/todo",
  TODO_STATS: "/todo/stats",
  ARCHIVED: "/archived",
  SETTING: "/setting",
  EXPLORE: "/explore",
  AUTH: "/auth",
  INVITE: "/i/:code",
  ME: "/me",
  STATS: "/stats",
  BOARD: "/board/:uid",
  ACCOUNT_DELETION_PENDING: "/account-deletion-pending",
  WEREAD: "/weread",
  WEREAD_BOOK: "/weread/book/:bookId",
  WEREAD_BOOK_CARDS: "/weread/book/:bookId/cards",
  WEREAD_BOOK_INSIGHTS: "/weread/book/:bookId/insights",
  WEREAD_BOOK_RELATIONS: "/weread/book/:bookId/relations",
  WEREAD_BOOK_CHANGES: "/weread/book/:bookId/changes",
  WECHAT_ASSISTANT: "/wechat-assistant",
} as const;

export const READING_SYNC_SETTINGS = `${ROUTES.SETTING}?section=reading-sync`;

export function isMemoListRoute(path: string): boolean {
  return path === ROUTES.ROOT || path === ROUTES.ARCHIVED || path.startsWith("/u/");
}

export const EXPLORATION_ROUTES: readonly string[] = [ROUTES.RANDOM_REVIEW, ROUTES.INSIGHT, ROUTES.RANDOM_WALK];
export const TODO_ROUTES: readonly string[] = [ROUTES.TODO, ROUTES.TODO_STATS];

/** "#/note-window/<id>" with exactly one path segment after it. */
export function isNoteWindowHash(hash: string): boolean {
  return /^#\/note-window\/[^/?#]+$/.test(hash);
}

export function memoIdFromName(name: string): string {
  return name.startsWith("memos/") ? name.slice("memos/".length) : name;
}
