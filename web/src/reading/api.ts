// The reading source's queries: sources (refetched while a round runs and after a start), the book lists
// of the picker and the shelf, a book's notes, info and reading memos, and the refresh when a round ends.
import { useEffect, useRef } from "react";
import { useInfiniteQuery, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import type { ReadingSource } from "@quorvale/proto";
import { readingSyncServiceClient } from "../api/services/readingSync";
import { USER_STATS_KEY } from "../store";

export const PROVIDER = "weread";

export const readingKeys = {
  sources: ["reading-sources"] as const,
  books: (mode: string) => ["reading-books", PROVIDER, mode] as const,
  allBooks: ["reading-books"] as const,
  notes: (bookId: string) => ["reading-book-notes", PROVIDER, bookId] as const,
  allNotes: ["reading-book-notes"] as const,
  info: (bookId: string) => ["reading-book-info", PROVIDER, bookId] as const,
  roundMemos: ["reading-memos", PROVIDER, "round"] as const,
  bookMemos: (bookId: string) => ["reading-memos", PROVIDER, "book", bookId] as const,
  bookFirstPage: (bookId: string) => ["reading-memos", PROVIDER, "book", bookId, "first-page-200"] as const,
};

export const wereadOf = (sources: readonly ReadingSource[] | undefined) => sources?.find((s) => s.provider === PROVIDER);

export function useReadingSources() {
  return useQuery({
    queryKey: readingKeys.sources,
    queryFn: async () => (await readingSyncServiceClient.listReadingSources({})).sources,
    refetchInterval: (q) => (q.state.data?.some((s) => s.syncing) ? 2000 : false),
  });
}

/** After a start: the sources again, up to 5 times 1.2 s apart, until a round shows or the count moves. */
export async function refetchAfterStart(client: QueryClient, countBefore: number, wait = (ms: number) => new Promise((r) => setTimeout(r, ms))): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await client.invalidateQueries({ queryKey: readingKeys.sources });
    const s = wereadOf(client.getQueryData<ReadingSource[]>(readingKeys.sources));
    if (s && (s.syncing || s.importedCount !== countBefore)) return;
    await wait(1200);
  }
}

export function useBookNotes(bookId: string | null) {
  return useQuery({
    queryKey: readingKeys.notes(bookId ?? ""),
    queryFn: () => readingSyncServiceClient.getReadingBookNotes({ provider: PROVIDER, bookId: bookId! }),
    enabled: !!bookId,
    staleTime: 300_000,
  });
}

export function useBookInfo(bookId: string) {
  return useQuery({
    queryKey: readingKeys.info(bookId),
    queryFn: () => readingSyncServiceClient.getReadingBookInfo({ provider: PROVIDER, bookId }),
    staleTime: 300_000,
  });
}

const FIVE_MIN = 300_000;

/**
 * The shelf's books: the live list while it is under 5 minutes old and no import runs; else the stored
 * snapshot at once and, without an import, the live list fetched behind it.
 */
export function useShelfBooks({ importing }: { importing: boolean }) {
  const client = useQueryClient();
  const shelf = useQuery({
    queryKey: readingKeys.books("shelf"),
    queryFn: async () => {
      const live = client.getQueryState(readingKeys.books("shelf-live"));
      if (!importing && live?.data && !live.isInvalidated && Date.now() - live.dataUpdatedAt < FIVE_MIN) {
        return live.data as Awaited<ReturnType<typeof listLocal>>;
      }
      const snapshot = await listLocal();
      if (!importing) {
        void client
          .fetchQuery({ queryKey: readingKeys.books("shelf-live"), queryFn: listLive, staleTime: 0 })
          .then((books) => client.setQueryData(readingKeys.books("shelf"), books))
          .catch((e: unknown) => console.warn("[useShelfBooks] live list failed", e instanceof Error ? e.message : e));
      }
      return snapshot;
    },
    staleTime: FIVE_MIN,
    refetchOnWindowFocus: false,
    refetchInterval: importing ? 5000 : false,
  });
  return shelf;
}

const listLocal = async () => (await readingSyncServiceClient.listReadingBooks({ provider: PROVIDER, localOnly: true })).books;
const listLive = async () => (await readingSyncServiceClient.listReadingBooks({ provider: PROVIDER, localOnly: false })).books;

/** When a round ends, the memo statistics and the reading-book lists are refreshed. */
export function useWereadSyncCompletion(source: ReadingSource | undefined) {
  const client = useQueryClient();
  const was = useRef(source?.syncing ?? false);
  useEffect(() => {
    const now = source?.syncing ?? false;
    if (was.current && !now) {
      void client.invalidateQueries({ queryKey: USER_STATS_KEY });
      void client.invalidateQueries({ queryKey: readingKeys.allBooks });
      void client.invalidateQueries({ queryKey: ["reading-memos"] });
    }
    was.current = now;
  }, [client, source?.syncing]);
}

/** The reading memos of the last round or of one book, 50 a page. */
export function useReadingMemos(target: { round: true } | { bookId: string }) {
  const round = "round" in target;
  return useInfiniteQuery({
    queryKey: round ? readingKeys.roundMemos : readingKeys.bookMemos(target.bookId),
    queryFn: ({ pageParam }) =>
      readingSyncServiceClient.listReadingMemos({ provider: PROVIDER, pageSize: 50, pageToken: pageParam, ...(round ? { lastRound: true } : { bookId: target.bookId }) }),
    initialPageParam: "",
    getNextPageParam: (last) => last.nextPageToken || undefined,
    staleTime: round ? 0 : 60_000,
  });
}

/** The first 200 reading memos of a book (the book page and the from-the-book section). */
export function useBookMemos(bookId: string) {
  return useQuery({
    queryKey: readingKeys.bookFirstPage(bookId),
    queryFn: async () => (await readingSyncServiceClient.listReadingMemos({ provider: PROVIDER, bookId, pageSize: 200 })).memos,
    staleTime: 60_000,
    enabled: !!bookId,
  });
}
