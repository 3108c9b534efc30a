// "/auth/callback": the OAuth2 provider's answer. Checks the state once, hands the code with the PKCE
// verifier to the server and adopts the answer; on any fault shows the reason and stays.
import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useNavigate } from "react-router";
import { authServiceClient } from "../../api/services/auth";
import { presentError } from "../../api/errors";
import { acceptSignInResponse, useAuth } from "../../api/session";
import { Spinner } from "../../frame/Spinner";
import { OAUTH_CALLBACK_PATH } from "./start";
import { consumeOAuthState, toAbsoluteUrl } from "./state";

/** The provider's error as the page shows it: the code, then the description and the info address. */
export function oauthErrorMessage(params: URLSearchParams): string | undefined {
  const error = params.get("error");
  if (error === null) return undefined;
  let message = `OAuth error: ${error}`;
  const description = params.get("error_description");
  if (description !== null) {
    let text = description;
    try {
      text = decodeURIComponent(description);
    } catch {
      // a description that is not escaped again is shown as it came
    }
    message += `\n${text}`;
  }
  const uri = params.get("error_uri");
  if (uri !== null) message += `\nMore info: ${uri}`;
  return message;
}

function inViewTransition(fn: () => void): void {
  const doc = document as Document & { startViewTransition?: (cb: () => void) => unknown };
  if (typeof doc.startViewTransition === "function") doc.startViewTransition(() => flushSync(fn));
  else fn();
}

export default function AuthCallback() {
  const navigate = useNavigate();
  const auth = useAuth();
  const [loading, setLoading] = useState(true);
  const [errorMessage, setErrorMessage] = useState("");
  const ran = useRef(false);

  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    const fail = (message: string) => {
      setErrorMessage(message);
      setLoading(false);
    };
    const params = new URLSearchParams(window.location.search);
    const providerError = oauthErrorMessage(params);
    if (providerError !== undefined) return fail(providerError);
    const code = params.get("code");
    const state = params.get("state");
    if (!code || !state) return fail("Failed to authorize. Missing authorization code or state parameter.");
    const record = consumeOAuthState(state);
    if (!record) return fail("Failed to authorize. Invalid or expired state parameter. This may indicate a CSRF attack attempt.");
    void (async () => {
      try {
        const answer = await authServiceClient.signIn({
          credentials: {
            case: "ssoCredentials",
            value: {
              idpId: record.identityProviderId,
              code,
              redirectUri: toAbsoluteUrl(OAUTH_CALLBACK_PATH),
              codeVerifier: record.codeVerifier ?? "",
            },
          },
        });
        await acceptSignInResponse(answer, record.returnUrl || "/", false, {
          navigate: (to, opts) => inViewTransition(() => navigate(to, opts)),
          completeSignIn: async (user) => {
            setLoading(false);
            await auth.completeSignIn(user);
          },
        });
      } catch (e) {
        presentError(e, () => {});
        fail(e instanceof Error ? e.message : "Failed to authenticate.");
      }
    })();
  }, [auth, navigate]);

  return (
    <div className="flex min-h-screen items-center justify-center bg-background p-6 text-foreground" data-testid="auth-callback">
      {loading ? (
        <Spinner size="lg" />
      ) : errorMessage ? (
        <pre className="max-w-md whitespace-pre-wrap break-words font-mono text-sm" data-testid="auth-callback-error">
          {errorMessage}
        </pre>
      ) : null}
    </div>
  );
}
