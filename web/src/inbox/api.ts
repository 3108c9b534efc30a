// The user's notifications through the query cache: the list, marking read and deleting (one call per
// notification, in parallel), and the unread count the frame shows.
import { useQuery } from "@tanstack/react-query";
import { UserNotification_Status, UserNotification_Type, type UserNotification } from "@quorvale/proto";
import { userServiceClient } from "../api/services/user";
import { queryClient } from "../store";
import type { InboxNote, NoteType } from "./rows";

export const notificationsKey = (user: string) => ["notifications", user] as const;

const TYPES: Record<number, NoteType> = {
  [UserNotification_Type.MEMO_COMMENT]: "MEMO_COMMENT",
  [UserNotification_Type.SYSTEM_NOTIFICATION]: "SYSTEM_NOTIFICATION",
  [UserNotification_Type.FEEDBACK_REPLY]: "FEEDBACK_REPLY",
};

export function toNote(n: UserNotification): InboxNote {
  return {
    name: n.name,
    sender: n.sender,
    unread: n.status !== UserNotification_Status.ARCHIVED,
    createMs: n.createTime ? Number(n.createTime.seconds) * 1000 + Math.floor(n.createTime.nanos / 1e6) : null,
    type: TYPES[n.type] ?? "OTHER",
    activityId: n.activityId,
    feedbackId: n.feedbackId,
    title: n.systemContent?.title ?? "",
    content: n.systemContent?.content ?? "",
    link: n.systemContent?.link ?? "",
  };
}

async function fetchNotes(user: string): Promise<InboxNote[]> {
  const res = await userServiceClient.listUserNotifications({ parent: user });
  return res.notifications.map(toNote);
}

export function useNotifications(user: string | undefined) {
  return useQuery({ queryKey: notificationsKey(user ?? ""), queryFn: () => fetchNotes(user!), enabled: !!user, staleTime: 30_000 });
}

function invalidate(): Promise<void> {
  return queryClient.invalidateQueries({ queryKey: ["notifications"] });
}

/** Failures are not reported: the list refreshes from the server either way. */
export async function markRead(notes: readonly InboxNote[]): Promise<void> {
  await Promise.allSettled(
    notes
      .filter((n) => n.unread)
      .map((n) => userServiceClient.updateUserNotification({ notification: { name: n.name, status: UserNotification_Status.ARCHIVED }, updateMask: { paths: ["status"] } })),
  );
  await invalidate();
}

export async function removeNotes(notes: readonly InboxNote[]): Promise<void> {
  await Promise.allSettled(notes.map((n) => userServiceClient.deleteUserNotification({ name: n.name })));
  await invalidate();
}

/** The unread count of whatever notification list the cache holds (the signed-in user's). */
export function cachedUnread(): number {
  const lists = queryClient.getQueriesData<InboxNote[]>({ queryKey: ["notifications"] });
  return lists.reduce((sum, [, notes]) => sum + (notes?.filter((n) => n.unread).length ?? 0), 0);
}

export function subscribeNotifications(listener: () => void): () => void {
  return queryClient.getQueryCache().subscribe((event) => {
    if (event.query.queryKey[0] === "notifications") listener();
  });
}

export async function markAllCachedRead(): Promise<void> {
  const lists = queryClient.getQueriesData<InboxNote[]>({ queryKey: ["notifications"] });
  await markRead(lists.flatMap(([, notes]) => notes ?? []));
}
