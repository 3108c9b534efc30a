// The route table: paths, guards, redirects and the pages they lead to.
import { Suspense, type ReactNode } from "react";
import { Navigate, useLocation, useParams, useRouteError, type RouteObject } from "react-router";
import { AppRoot } from "../AppRoot";
import { NotFoundPage, PermissionDeniedPage } from "../pages/StatusPage";
import { Spinner } from "../Spinner";
import { ArchivedCheck, RequireAuth } from "./guards";
import { pages } from "./pages";

/** A page that loads with a spinner; quiet pages show nothing while loading. */
function load(node: ReactNode, quiet = false) {
  return (
    <Suspense
      fallback={
        quiet ? null : (
          <div className="flex h-64 w-full items-center justify-center" data-testid="route-loading">
            <Spinner size="lg" />
          </div>
        )
      }
    >
      {node}
    </Suspense>
  );
}

/** Route errors go on to the application's own error boundary. */
function RethrowRouteError(): never {
  throw useRouteError();
}

/** The short link: the same memo's page, keeping the address's query, anchor and navigation state. */
function MemoRedirect() {
  const { uid } = useParams();
  const { search, hash, state } = useLocation();
  return <Navigate to={{ pathname: `/memos/${uid ?? ""}`, search, hash }} state={state} replace />;
}

/** Pages under the root layout: signed in and not in the deletion period. */
const guarded = (node: ReactNode, quiet = false) => <ArchivedCheck>{load(node, quiet)}</ArchivedCheck>;

export function createRouteTree(): RouteObject[] {
  const P = pages;
  const routes: RouteObject[] = [
    { path: "/quick-memo", element: load(<P.quickMemo />) },
    { path: "/note-window/:uid", element: load(<P.noteWindow />) },
    { path: "/board/:uid", element: <Navigate to="/" replace /> },
    { path: "/account-deletion-pending", element: load(<P.accountDeletionPending />) },
    { path: "/sign-in", element: <Navigate to="/auth" replace /> },
    {
      path: "/",
      element: <AppRoot />,
      children: [
        {
          path: "auth",
          children: [
            { index: true, element: load(<P.signIn />) },
            { path: "admin", element: load(<P.adminSignIn />) },
            { path: "signup", element: load(<P.signUp />) },
            { path: "callback", element: load(<P.authCallback />) },
            { path: "apple-callback", element: load(<P.appleCallback />) },
            { path: "wechat-bind", element: load(<P.wechatBind />) },
            { path: "wechat-mp-bind", element: load(<P.wechatMpBind />) },
            { path: "wechat-login", element: load(<P.wechatLogin />) },
          ],
        },
        { path: "i/:code", element: load(<P.invite />) },
        {
          element: <RequireAuth>{load(<P.rootLayout />, true)}</RequireAuth>,
          children: [
            {
              element: guarded(<P.mainLayout />, true),
              children: [
                { index: true, element: guarded(<P.home />, true) },
                { path: "explore", element: <Navigate to="/random-review" replace /> },
                { path: "random-review", element: guarded(<P.randomReview />) },
                { path: "random-walk", element: guarded(<P.randomWalk />) },
                { path: "random-review/history", element: guarded(<P.reviewHistory />) },
                { path: "archived", element: guarded(<P.archived />) },
                { path: "u/:username", element: guarded(<P.profile />) },
              ],
            },
            { path: "attachments", element: guarded(<P.attachments />) },
            { path: "inbox", element: guarded(<P.inbox />) },
            { path: "insight", element: guarded(<P.insight />) },
            { path: "todo", element: guarded(<P.todo />) },
            { path: "todo/stats", element: guarded(<P.todoStats />) },
            { path: "weekly-report", element: <Navigate to="/insight" replace /> },
            { path: "setting", element: guarded(<P.setting />) },
            { path: "me", element: guarded(<P.me />) },
            { path: "stats", element: guarded(<P.stats />) },
            { path: "weread", element: guarded(<P.weread />) },
            {
              path: "weread/book/:bookId",
              element: guarded(<P.wereadBook />),
              children: [
                { index: true, element: null },
                { path: "cards", element: null },
                { path: "insights", element: null },
                { path: "relations", element: null },
                { path: "changes", element: null },
              ],
            },
            { path: "wechat/mp/bind", element: guarded(<P.wechatMpBindSignedIn />) },
            { path: "wechat-assistant", element: guarded(<P.wechatAssistant />) },
            { path: "memos/:uid", element: guarded(<P.memoDetail />) },
            { path: "m/:uid", element: <MemoRedirect /> },
          ],
        },
      ],
    },
    { path: "/403", element: <PermissionDeniedPage /> },
    { path: "/404", element: <NotFoundPage /> },
    { path: "*", element: <NotFoundPage /> },
  ];
  return routes.map((r) => ({ ...r, errorElement: <RethrowRouteError /> }));
}
