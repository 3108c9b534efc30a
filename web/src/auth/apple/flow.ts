// The sign-in page's Apple method: authorise, then exchange the identity token for a session.
import i18n from "i18next";
import { authServiceClient } from "../../api/services/auth";
import { acceptSignInResponse } from "../../api/session";
import type { AcceptSignInDeps } from "../../api/session/acceptSignIn";
import { toast } from "../../frame/toast";
import { appleSignInMode, authorizeWithApple, isUserCancellation } from "./apple";

export async function signInWithApple(clientId: string, deps: AcceptSignInDeps): Promise<void> {
  try {
    const outcome = await authorizeWithApple(clientId);
    if (outcome.kind !== "identity") return;
    const answer = await authServiceClient.signIn({
      credentials: {
        case: "appleCredentials",
        value: { identityToken: outcome.identityToken, givenName: outcome.givenName ?? "", familyName: outcome.familyName ?? "" },
      },
    });
    await acceptSignInResponse(answer, "/", false, deps);
  } catch (e) {
    if (isUserCancellation(e)) return;
    console.error("Failed to sign in with Apple", e);
    toast.error(i18n.t("auth.apple-sign-in-failed"));
  }
}

export const appleSignInFlow = { mode: (clientId: string | undefined) => appleSignInMode(clientId), signIn: signInWithApple };
