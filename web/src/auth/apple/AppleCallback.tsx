// "/auth/apple-callback": Apple's answer after a full-page redirect (through the server's form-post
// endpoint). Checks the state once and signs in; every failure goes back to "/auth" with a toast.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { authServiceClient } from "../../api/services/auth";
import { presentError } from "../../api/errors";
import { acceptSignInResponse, useAuth } from "../../api/session";
import { Spinner } from "../../frame/Spinner";
import { toast } from "../../frame/toast";
import { consumeAppleState, parseAppleCallback } from "./apple";

export default function AppleCallback() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const auth = useAuth();
  const [working, setWorking] = useState(true);
  const ran = useRef(false);

  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    const fail = (key: string) => {
      setWorking(false);
      toast.error(t(key));
      navigate("/auth", { replace: true });
    };
    const r = parseAppleCallback(window.location.search, window.location.hash);
    if (r.kind === "error") {
      if (r.error === "user_cancelled_authorize") {
        navigate("/auth", { replace: true });
        return;
      }
      console.error("Apple authorization failed", r.error);
      return fail("auth.apple-sign-in-failed");
    }
    if (r.kind !== "identity" || !consumeAppleState(r.state)) return fail("auth.apple-invalid-callback");
    void (async () => {
      try {
        const answer = await authServiceClient.signIn({
          credentials: { case: "appleCredentials", value: { identityToken: r.identityToken, givenName: r.givenName ?? "", familyName: r.familyName ?? "" } },
        });
        await acceptSignInResponse(answer, "/", true, { navigate, completeSignIn: auth.completeSignIn });
      } catch (e) {
        presentError(e, () => {});
        fail("auth.apple-sign-in-failed");
      }
    })();
  }, [auth, navigate, t]);

  if (!working) return null;
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-3 text-sm text-muted-foreground" data-testid="apple-callback">
      <Spinner size="lg" />
      <span>{t("auth.apple-signing-in")}</span>
    </div>
  );
}
