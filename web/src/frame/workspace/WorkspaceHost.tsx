// The frame's workspace slot: on the home route the list is wrapped in the workspace; elsewhere the page
// shows as it is.
import type { ReactNode } from "react";
import { useLocation } from "react-router";
import { useAuth, useInstance } from "../../api/session";
import { cardUserOf } from "../../memo/MemoView";
import { Workspace } from "./Workspace";
import { visibilityOf } from "./composeMemo";

function HomeWorkspace({ children }: { children: ReactNode }) {
  const auth = useAuth();
  const instance = useInstance();
  const user = cardUserOf(auth.currentUser);
  const limit = Number(instance.memoRelatedSetting.contentLengthLimit ?? 0) || undefined;
  const visibility = visibilityOf((auth.userGeneralSetting as { memoVisibility?: string } | undefined)?.memoVisibility);
  return (
    <Workspace user={user} limit={limit} defaultVisibility={visibility}>
      {children}
    </Workspace>
  );
}

export function WorkspaceHost({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  if (pathname !== "/") return <>{children}</>;
  return <HomeWorkspace>{children}</HomeWorkspace>;
}
