// The user queries every part of the page shares: one cache key per question, so a user looked up by the
// sidebar, a reaction or a profile page is fetched once and kept five minutes.
import { onlineManager, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { isShellWindow } from "../../platform/platform";
import { sessionBackend } from "./backend";
import { userKeys } from "./authStore";
import { useAuth } from "./AuthProvider";
import type { User, UserNotification, UserStats } from "./types";

const FIVE_MINUTES = 300_000;

/** Offline under the local mirror, a user comes from the cache or not at all: no request is sent. */
function offlineMirror(): boolean {
  return isShellWindow() && !onlineManager.isOnline();
}

export class UserNotCachedError extends Error {
  constructor(name: string) {
    super(`user not cached while offline: ${name}`);
    this.name = "UserNotCachedError";
  }
}

/** The user of `name`: from the server, or offline under the mirror from its cached detail or the current user. */
export function fetchUser(cache: QueryClient, name: string): Promise<User> {
  if (offlineMirror()) {
    const hit = cache.getQueryData<User>(userKeys.detail(name));
    if (hit) return Promise.resolve(hit);
    const current = cache.getQueryData<User>(userKeys.current);
    if (current?.name === name) return Promise.resolve(current);
    return Promise.reject(new UserNotCachedError(name));
  }
  return sessionBackend().getUser(name);
}

export function useUser(name: string | undefined, options: { enabled?: boolean } = {}) {
  const cache = useQueryClient();
  return useQuery({
    queryKey: userKeys.detail(name ?? ""),
    queryFn: () => fetchUser(cache, name!),
    staleTime: FIVE_MINUTES,
    networkMode: "offlineFirst",
    enabled: !!name && options.enabled !== false,
  });
}

/** Each distinct name looked up once; a failed lookup leaves that name out of the map. */
export async function fetchUsersByNames(cache: QueryClient, names: readonly string[]): Promise<Map<string, User>> {
  const distinct = [...new Set(names)];
  const found = await Promise.allSettled(distinct.map((n) => fetchUser(cache, n)));
  const out = new Map<string, User>();
  found.forEach((r, i) => {
    if (r.status === "fulfilled") out.set(distinct[i], r.value);
  });
  return out;
}

export function useUsersByNames(names: readonly string[]) {
  const cache = useQueryClient();
  return useQuery({
    queryKey: userKeys.byNames(names),
    queryFn: () => fetchUsersByNames(cache, names),
    staleTime: FIVE_MINUTES,
    enabled: names.length > 0,
  });
}

export function useListUsers() {
  return useQuery({ queryKey: userKeys.all, queryFn: () => sessionBackend().listUsers() });
}

export function fetchUserStats(name: string | undefined): Promise<UserStats> {
  if (!name) return Promise.reject(new Error("Username is required"));
  return sessionBackend().getUserStats(name);
}

export function useUserStats(name: string | undefined) {
  return useQuery({
    queryKey: userKeys.userStats(name ?? ""),
    queryFn: () => fetchUserStats(name),
    staleTime: FIVE_MINUTES,
    refetchOnWindowFocus: false,
    enabled: !!name,
  });
}

/** The total of the per-day memo counts of a user's statistics. */
export function totalMemoCount(stats: UserStats | undefined): number | undefined {
  if (!stats) return undefined;
  return Object.values(stats.memoDisplayDayCounts ?? {}).reduce((a, b) => a + b, 0);
}

/** Tag counts summed over every user's statistics. */
export function sumTagCounts(all: readonly UserStats[]): Record<string, number> {
  const out: Record<string, number> = {};
  for (const s of all) for (const [tag, n] of Object.entries(s.tagCount ?? {})) out[tag] = (out[tag] ?? 0) + n;
  return out;
}

/** The current user's tag counts (own), or those of all users. */
export function useTagCounts(own: boolean) {
  const current = useAuth().currentUser?.name;
  const mine = useQuery({
    queryKey: userKeys.userStats(current ?? ""),
    queryFn: () => fetchUserStats(current),
    staleTime: FIVE_MINUTES,
    refetchOnWindowFocus: false,
    enabled: own && !!current,
    select: (s: UserStats) => s.tagCount ?? {},
  });
  const everyone = useQuery({
    queryKey: [...userKeys.stats, "tagCounts", "all"],
    queryFn: async () => sumTagCounts(await sessionBackend().listAllUserStats()),
    staleTime: 120_000,
    enabled: !own,
  });
  return own ? mine : everyone;
}

export function fetchNotifications(parent: string | undefined): Promise<UserNotification[]> {
  if (!parent) return Promise.reject(new Error("Cannot fetch notifications: no authenticated user"));
  return sessionBackend().listUserNotifications(parent);
}

export function useNotifications() {
  const current = useAuth().currentUser?.name;
  return useQuery({
    queryKey: userKeys.notifications(current),
    queryFn: () => fetchNotifications(current),
    staleTime: 30_000,
    enabled: !!current,
  });
}

export function useUpdateUser() {
  const cache = useQueryClient();
  return useMutation({
    mutationFn: ({ user, updateMask }: { user: User; updateMask: string[] }) => sessionBackend().updateUser(user, updateMask),
    onSuccess: (user) => {
      cache.setQueryData(userKeys.detail(user.name), user);
      void cache.invalidateQueries({ queryKey: userKeys.current });
    },
  });
}

export function useDeleteUser() {
  const cache = useQueryClient();
  return useMutation({
    mutationFn: (name: string) => sessionBackend().deleteUser(name),
    onSuccess: (_void, name) => {
      cache.removeQueries({ queryKey: userKeys.detail(name), exact: true });
      void cache.invalidateQueries({ queryKey: userKeys.all });
    },
  });
}
