// User name and password (the sign-in page's password mode and the administrators' page).
import { useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { authServiceClient } from "../api/services/auth";
import { signInErrorKey } from "../api/errors";
import { acceptSignInResponse, useAuth, useInstance } from "../api/session";
import { Spinner } from "../frame/Spinner";
import type { AgreementGate } from "./agreement";
import { FieldError, inputClass, primaryButtonClass } from "./parts";
import { DEMO_ACCOUNT } from "./settings";

function EyeIcon({ open }: { open: boolean }) {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" aria-hidden>
      <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
      <circle cx="12" cy="12" r="3" />
      {!open && <path d="M4 4l16 16" />}
    </svg>
  );
}

export function PasswordForm({ gate }: { gate: AgreementGate }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const auth = useAuth();
  const { profile } = useInstance();
  const demo = profile.demo === true;
  const [username, setUsername] = useState<string>(demo ? DEMO_ACCOUNT.username : "");
  const [password, setPassword] = useState<string>(demo ? DEMO_ACCOUNT.password : "");
  const [reveal, setReveal] = useState(false);
  const [usernameTouched, setUsernameTouched] = useState(false);
  const [passwordTouched, setPasswordTouched] = useState(false);
  const [serverError, setServerError] = useState("");
  const [loading, setLoading] = useState(false);
  const inFlight = useRef(false);
  const usernameRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);

  const signIn = async (name: string, secret: string) => {
    if (!name || !secret || inFlight.current) return;
    inFlight.current = true;
    setLoading(true);
    try {
      const answer = await authServiceClient.signIn({
        credentials: { case: "passwordCredentials", value: { username: name, password: secret } },
      });
      await acceptSignInResponse(answer, "/", false, { navigate, completeSignIn: auth.completeSignIn });
    } catch (e) {
      setServerError(t(signInErrorKey(e)));
      setPassword("");
      // The field is read-only until the request ends; focus it once it is editable again.
      setTimeout(() => passwordRef.current?.focus(), 0);
    } finally {
      inFlight.current = false;
      setLoading(false);
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    setUsernameTouched(true);
    setPasswordTouched(true);
    if (!username) {
      usernameRef.current?.focus();
      return;
    }
    if (!password) {
      passwordRef.current?.focus();
      return;
    }
    const name = username;
    const secret = password;
    gate.requireAgreement(() => void signIn(name, secret), "generic");
  };

  return (
    <form onSubmit={submit} className="flex w-full flex-col" noValidate data-testid="password-form">
      <input
        ref={usernameRef}
        className={inputClass}
        name="username"
        autoComplete="username"
        placeholder={t("auth.username-placeholder")}
        aria-label={t("common.username")}
        value={username}
        readOnly={loading}
        onChange={(e) => {
          setUsername(e.target.value);
          setServerError("");
        }}
        data-testid="password-username"
      />
      <FieldError text={usernameTouched && !username ? t("auth.username-required") : undefined} testId="password-username-error" />
      <div className="relative mt-3">
        <input
          ref={passwordRef}
          className={`${inputClass} pr-11`}
          name="password"
          type={reveal ? "text" : "password"}
          autoComplete="current-password"
          placeholder={t("auth.password-placeholder")}
          aria-label={t("common.password")}
          value={password}
          readOnly={loading}
          onChange={(e) => {
            setPassword(e.target.value);
            setServerError("");
          }}
          data-testid="password-password"
        />
        <button
          type="button"
          className="absolute inset-y-0 right-0 flex w-11 items-center justify-center text-muted-foreground hover:text-foreground"
          aria-label={reveal ? t("auth.hide-password") : t("auth.show-password")}
          onClick={() => setReveal((v) => !v)}
          data-testid="password-reveal"
        >
          <EyeIcon open={reveal} />
        </button>
      </div>
      <FieldError
        text={passwordTouched && !password && !serverError && username ? t("auth.password-required") : undefined}
        testId="password-password-error"
      />
      <FieldError text={serverError || undefined} testId="password-server-error" />
      <button type="submit" className={`${primaryButtonClass} mt-5`} disabled={loading} data-testid="password-submit">
        {loading && <Spinner size="sm" />}
        {t("common.sign-in")}
      </button>
    </form>
  );
}
