// The one way every sign-in flow establishes a session.
import type { SignInResponse } from "@quorvale/proto";
import { setAccessToken } from "./tokens";
import type { User } from "./types";

export interface AcceptSignInDeps {
  navigate: (to: string, opts?: { replace?: boolean }) => void;
  completeSignIn: (user: User) => Promise<void> | void;
}

/**
 * Stores the answer's access token (the refresh token came as a cookie and is already kept), sends an
 * account in its deletion period to its page, else adopts the user and goes to the target route.
 */
export async function acceptSignInResponse(
  answer: SignInResponse,
  target: string,
  replace: boolean,
  deps: AcceptSignInDeps,
): Promise<void> {
  // the sign-in page has these loaded already; the page's entry code does not carry them
  const [{ userJson }, { timestampDate }] = await Promise.all([import("../serverBackend"), import("@bufbuild/protobuf/wkt")]);
  if (answer.accessToken) {
    setAccessToken(answer.accessToken, answer.accessTokenExpiresAt ? timestampDate(answer.accessTokenExpiresAt) : undefined);
  }
  if (answer.deletionPending) {
    deps.navigate("/account-deletion-pending", { replace });
    return;
  }
  if (answer.user) await deps.completeSignIn(userJson(answer.user));
  deps.navigate(target || "/", { replace });
}
