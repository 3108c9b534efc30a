// Page modules of the route table, each loaded on first use. Pages owned by other parts of the front end
// point at the stand-in below until their modules exist; swap the loader to wire a real page.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

type Page = LazyExoticComponent<ComponentType>;

const pending = (titleKey: string, testId: string): Page =>
  lazy(() =>
    import("../pages/PendingPage").then((m) => ({
      default: () => <m.PendingPage titleKey={titleKey} testId={testId} />,
    })),
  );

export const pages = {
  quickMemo: pending("memo.quick-memo-placeholder", "quick-memo"),
  noteWindow: pending("common.memo", "note-window"),
  accountDeletionPending: lazy(() => import("../pages/AccountDeletionPending")),
  signIn: lazy(() => import("../../auth/SignIn")),
  adminSignIn: lazy(() => import("../../auth/AdminSignIn")),
  signUp: lazy(() => import("../../auth/SignUp")),
  authCallback: pending("auth.sign-in", "auth-callback"),
  appleCallback: pending("auth.sign-in", "apple-callback"),
  wechatBind: pending("auth.sign-in", "wechat-bind"),
  wechatMpBind: pending("auth.sign-in", "wechat-mp-bind"),
  wechatLogin: pending("auth.sign-in", "wechat-login"),
  invite: pending("auth.sign-in", "invite"),
  rootLayout: lazy(() => import("../layout/RootLayout")),
  mainLayout: lazy(() => import("../layout/MainLayout")),
  home: lazy(() => import("../../memo/ListPages").then((m) => ({ default: m.HomeList }))),
  randomReview: pending("random-review.title", "random-review"),
  randomWalk: pending("random-walk.title", "random-walk"),
  reviewHistory: pending("random-review.title", "review-history"),
  archived: lazy(() => import("../../memo/ListPages").then((m) => ({ default: m.ArchiveList }))),
  profile: pending("common.memos", "profile"),
  attachments: pending("common.attachments", "attachments"),
  inbox: pending("common.message-center", "inbox"),
  insight: pending("insight.title", "insight"),
  todo: pending("todo.title", "todo"),
  todoStats: pending("todo.title", "todo-stats"),
  setting: pending("common.settings", "setting"),
  me: pending("common.memos", "me"),
  stats: pending("setting.statistics", "stats"),
  weread: pending("weread-workspace.title", "weread"),
  wereadBook: pending("weread-workspace.title", "weread-book"),
  wechatMpBindSignedIn: pending("weread-workspace.title", "wechat-mp-bind-page"),
  wechatAssistant: pending("common.memos", "wechat-assistant"),
  memoDetail: pending("common.memo", "memo-detail"),
} satisfies Record<string, Page>;
