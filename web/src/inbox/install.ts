// What the frame gets of the inbox: its content in the panel's slot (a chunk of its own) and the unread
// count, read from the notification list the cache holds (fetched once someone asks for the count).
import { Suspense, createElement, lazy } from "react";
import { readAuthSnapshot } from "../api/session/startupCache";
import { userServiceClient } from "../api/services/user";
import { queryClient } from "../store";
import { cachedUnread, markAllCachedRead, notificationsKey, subscribeNotifications, toNote } from "./api";
import type { InboxFilter } from "./rows";

const Content = lazy(() => import("./InboxContent"));

function InboxContent(props: { filter: InboxFilter }) {
  return createElement(Suspense, { fallback: null }, createElement(Content, props));
}

function subscribe(listener: () => void): () => void {
  const user = readAuthSnapshot()?.user.name;
  if (user) {
    void queryClient
      .prefetchQuery({
        queryKey: notificationsKey(user),
        queryFn: async () => (await userServiceClient.listUserNotifications({ parent: user })).notifications.map(toNote),
        staleTime: 30_000,
      })
      .catch(() => {});
  }
  return subscribeNotifications(listener);
}

export function inboxNeighbours() {
  return {
    inbox: { unreadCount: cachedUnread, subscribe, markAllRead: markAllCachedRead },
    slots: { InboxContent },
  };
}
