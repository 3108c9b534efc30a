// Page modules of the route table, each loaded on first use. Pages owned by other parts of the front end
// point at the stand-in below until their modules exist; swap the loader to wire a real page.
import { createElement, type ComponentType } from "react";
import { nextTask } from "../../util/load";

export interface Page {
  (props: Record<string, never>): ReturnType<typeof createElement>;
  /** Starts loading the module; resolves once the page can render without suspending. */
  preload(): Promise<void>;
}

/**
 * Like React.lazy, but a page whose module is already loaded renders at once instead of suspending for
 * a turn (a suspended first render is revealed only after React's fallback throttle), and the module can
 * be fetched ahead of the first render.
 */
export function lazyPage(load: () => Promise<{ default: ComponentType }>): Page {
  let loaded: ComponentType | undefined;
  let failure: unknown;
  let promise: Promise<void> | undefined;
  const start = (later: boolean) =>
    (promise ??= (later ? nextTask().then(load) : load()).then(
      (m) => {
        loaded = m.default;
      },
      (e) => {
        failure = e;
      },
    ));
  const preload = () => start(false);
  const page = ((props: Record<string, never>) => {
    if (loaded) return createElement(loaded, props);
    // A module that cannot be loaded is a render error for the error boundary, as with React.lazy.
    if (failure !== undefined) throw failure;
    // Met while rendering: the import (and the preload links it adds for its chunks) starts a task
    // later, after the frame with the fallback has been drawn.
    throw start(true);
  }) as Page;
  page.preload = preload;
  return page;
}

const pending = (titleKey: string, testId: string): Page =>
  lazyPage(() =>
    import("../pages/PendingPage").then((m) => ({
      default: () => <m.PendingPage titleKey={titleKey} testId={testId} />,
    })),
  );

export const pages = {
  quickMemo: lazyPage(() => import("../pages/QuickMemo")),
  noteWindow: lazyPage(() => import("../pages/NoteWindow")),
  accountDeletionPending: lazyPage(() => import("../pages/AccountDeletionPending")),
  signIn: lazyPage(() => import("../../auth/SignIn")),
  adminSignIn: lazyPage(() => import("../../auth/AdminSignIn")),
  signUp: lazyPage(() => import("../../auth/SignUp")),
  authCallback: lazyPage(() => import("../../auth/oauth/AuthCallback")),
  appleCallback: lazyPage(() => import("../../auth/apple/AppleCallback")),
  wechatBind: lazyPage(() => import("../../auth/wechat/BindCallbacks").then((m) => ({ default: m.WeChatBindCallback }))),
  wechatMpBind: lazyPage(() => import("../../auth/wechat/BindCallbacks").then((m) => ({ default: m.WeChatMPBindCallback }))),
  wechatLogin: lazyPage(() => import("../../auth/wechat/WeChatLoginCallback")),
  invite: pending("auth.sign-in", "invite"),
  rootLayout: lazyPage(() => import("../layout/RootLayout")),
  mainLayout: lazyPage(() => import("../layout/MainLayout")),
  home: lazyPage(() => import("../../memo/ListPages").then((m) => ({ default: m.HomeList }))),
  randomReview: lazyPage(() => import("../../review/daily/RandomReview")),
  randomWalk: lazyPage(() => import("../../review/randomWalk/RandomWalk")),
  reviewHistory: lazyPage(() => import("../../review/daily/ReviewHistory")),
  archived: lazyPage(() => import("../../memo/ListPages").then((m) => ({ default: m.ArchiveList }))),
  profile: lazyPage(() => import("../../profile/ProfilePage")),
  attachments: lazyPage(() => import("../pages/attachments/AttachmentsPage")),
  inbox: lazyPage(() => import("../../inbox/InboxPage")),
  insight: lazyPage(() => import("../../insight/WeeklyInsightPage")),
  todo: lazyPage(() => import("../../todo/page/TodoPage")),
  todoStats: lazyPage(() => import("../../todo/stats/TodoStatsPage")),
  setting: lazyPage(() => import("../../settings/SettingsPage")),
  me: lazyPage(() => import("../../profile/MePage")),
  stats: lazyPage(() => import("../../settings/stats/StatsPage")),
  weread: pending("weread-workspace.title", "weread"),
  wereadBook: pending("weread-workspace.title", "weread-book"),
  wechatMpBindSignedIn: lazyPage(() => import("../../auth/wechat/BindCallbacks").then((m) => ({ default: m.WeChatMPBind }))),
  wechatAssistant: lazyPage(() => import("../../assistant/AssistantPage")),
  memoDetail: lazyPage(() => import("../../memo/detail/DetailPage")),
} satisfies Record<string, Page>;
