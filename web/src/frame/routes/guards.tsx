import type { ReactNode } from "react";
import { Navigate } from "react-router";
import { getAccessToken, useAuth } from "../../api/session";
import { ROUTES } from "./constants";

/** Signed in, or a session still being restored with a token in hand; otherwise to sign-in. */
export function RequireAuth({ children }: { children: ReactNode }) {
  const { currentUser, isInitialized } = useAuth();
  if (currentUser || (!isInitialized && getAccessToken())) return <>{children}</>;
  return <Navigate to={ROUTES.AUTH} replace />;
}

/** Accounts in their deletion period only see the deletion page. */
export function ArchivedCheck({ children }: { children: ReactNode }) {
  const { currentUser } = useAuth();
  if (!currentUser) return <Navigate to={ROUTES.AUTH} replace />;
  if (currentUser.state === "ARCHIVED") return <Navigate to={ROUTES.ACCOUNT_DELETION_PENDING} replace />;
  return <>{children}</>;
}
