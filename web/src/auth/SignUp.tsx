// Account creation with a user name and a password (also the first account of a new instance).
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate } from "react-router";
import { timestampDate } from "@bufbuild/protobuf/wkt";
import { User_Role } from "@quorvale/proto";
import { authServiceClient } from "../api/services/auth";
import { userServiceClient } from "../api/services/user";
import { presentError } from "../api/errors";
import { setAccessToken, useAuth, useInstance } from "../api/session";
import { Spinner } from "../frame/Spinner";
import { toast } from "../frame/toast";
import { isNativeShell } from "../platform/platform";
import { AuthFooter } from "./AuthFooter";
import { BrandHeader, inputClass, primaryButtonClass } from "./parts";

export default function SignUp() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const auth = useAuth();
  const instance = useInstance();
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [loading, setLoading] = useState(false);
  const closed = instance.generalSetting.disallowUserRegistration === true;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!username || !password || loading) return;
    setLoading(true);
    try {
      await userServiceClient.createUser({ user: { username, password, role: User_Role.USER } });
      const answer = await authServiceClient.signIn({
        credentials: { case: "passwordCredentials", value: { username, password } },
      });
      if (answer.accessToken) {
        setAccessToken(answer.accessToken, answer.accessTokenExpiresAt ? timestampDate(answer.accessTokenExpiresAt) : undefined);
      }
      await auth.initialize();
      await instance.initialize();
      navigate("/");
    } catch (err) {
      presentError(err, (text) => toast.error(text), { context: "Sign up", fallbackMessage: "auth.error-generic" });
    } finally {
      setLoading(false);
    }
  };

  return (
    <div className="min-h-screen bg-background text-foreground" data-testid="page-sign-up">
      {isNativeShell && (
        <div className="fixed right-4 top-3">
          <button
            type="button"
            className="rounded-md px-3 py-1.5 text-sm text-muted-foreground hover:bg-muted hover:text-foreground"
            onClick={() => navigate("/setting?section=preference")}
            data-testid="sign-up-settings"
          >
            Settings
          </button>
        </div>
      )}
      <div className="mx-auto flex min-h-screen w-full max-w-[380px] flex-col items-center justify-center px-6 py-10">
        <BrandHeader subtitle={t("auth.create-your-account")} />
        {closed ? (
          <p className="mt-8 text-sm text-muted-foreground" data-testid="sign-up-closed">
            Sign up is not allowed.
          </p>
        ) : (
          <form onSubmit={submit} className="mt-8 flex w-full flex-col gap-3" data-testid="sign-up-form">
            <input
              className={inputClass}
              name="username"
              autoComplete="username"
              placeholder={t("common.username")}
              value={username}
              readOnly={loading}
              onChange={(e) => setUsername(e.target.value)}
              data-testid="sign-up-username"
            />
            <input
              className={inputClass}
              name="password"
              type="password"
              autoComplete="new-password"
              placeholder={t("common.password")}
              value={password}
              readOnly={loading}
              onChange={(e) => setPassword(e.target.value)}
              data-testid="sign-up-password"
            />
            <button type="submit" className={`${primaryButtonClass} mt-2`} disabled={loading} data-testid="sign-up-submit">
              {loading && <Spinner size="sm" />}
              {t("common.sign-up")}
            </button>
          </form>
        )}
        <p className="mt-5 text-sm text-muted-foreground" data-testid="sign-up-tip">
          {instance.profile.initialized === true ? (
            <>
              {t("auth.sign-in-tip")}{" "}
              <Link to="/auth" className="font-medium text-primary hover:underline">
                {t("common.sign-in")}
              </Link>
            </>
          ) : (
            t("auth.host-tip")
          )}
        </p>
        <AuthFooter />
      </div>
    </div>
  );
}
