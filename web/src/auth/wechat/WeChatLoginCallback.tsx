// "/auth/wechat-login": exchanges a WeChat code for a session; framed, it only relays the code to the
// listed origins. A first sign-in may ask for a phone number before the account is made.
import { SignInRequest_WechatCredentials_Client } from "@quorvale/proto";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";
import { authServiceClient } from "../../api/services/auth";
import { serverErrorKey } from "../../api/errors";
import { acceptSignInResponse, useAuth } from "../../api/session";
import { Spinner } from "../../frame/Spinner";
import { toast } from "../../frame/toast";
import { consumeOAuthState } from "../oauth/state";
import { inputClass, primaryButtonClass } from "../parts";
import { codeFieldValue, RESEND_SECONDS } from "../phone";
import { relayWechatCode } from "./wechat";

interface NavState {
  code?: string;
  client?: string;
  state?: string;
}

function PhoneStep({ ticket }: { ticket: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const auth = useAuth();
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  const [sending, setSending] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const submitting = useRef(false);

  useEffect(() => {
    if (countdown <= 0) return;
    const timer = setTimeout(() => setCountdown((c) => c - 1), 1000);
    return () => clearTimeout(timer);
  }, [countdown]);

  const send = async () => {
    setSending(true);
    try {
      await authServiceClient.sendSmsCode({ phone });
      setCountdown(RESEND_SECONDS);
    } catch (e) {
      toast.error(t(serverErrorKey(e, "auth.error-send-code-failed")));
    } finally {
      setSending(false);
    }
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (submitting.current || !phone || !code) return;
    submitting.current = true;
    try {
      const answer = await authServiceClient.completeWechatSignIn({ ticket, phone, smsCode: code });
      await acceptSignInResponse(answer, "/", true, { navigate, completeSignIn: auth.completeSignIn });
    } catch (err) {
      toast.error(t(serverErrorKey(err, "auth.wechat-sign-in-failed")));
    } finally {
      submitting.current = false;
    }
  };

  return (
    <form className="mx-auto flex w-full max-w-[380px] flex-col gap-3 px-6 py-12" onSubmit={(e) => void submit(e)} data-testid="wechat-phone-step">
      <h1 className="text-xl font-semibold text-foreground">{t("auth.wechat-bind-phone-title")}</h1>
      <p className="text-sm text-muted-foreground">{t("auth.wechat-bind-phone-tip")}</p>
      <input
        className={inputClass}
        type="tel"
        required
        aria-label={t("auth.phone-number")}
        placeholder={t("auth.phone-number-placeholder")}
        value={phone}
        onChange={(e) => setPhone(e.target.value)}
        data-testid="wechat-phone"
      />
      <div className="flex gap-2">
        <input
          className={inputClass}
          inputMode="numeric"
          maxLength={6}
          aria-label={t("auth.verification-code")}
          placeholder={t("auth.verification-code-placeholder")}
          value={code}
          onChange={(e) => setCode(codeFieldValue(e.target.value))}
          data-testid="wechat-sms-code"
        />
        <button
          type="button"
          className="shrink-0 rounded-lg border border-border px-3 text-sm disabled:opacity-50"
          disabled={sending || countdown > 0 || !phone}
          onClick={() => void send()}
          data-testid="wechat-send-code"
        >
          {countdown > 0 ? `${countdown}s` : t("auth.send-code")}
        </button>
      </div>
      <button type="submit" className={primaryButtonClass} data-testid="wechat-phone-submit">
        {t("common.sign-in")}
      </button>
    </form>
  );
}

export default function WeChatLoginCallback() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const auth = useAuth();
  const [ticket, setTicket] = useState("");
  const ran = useRef(false);

  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    const nav = (location.state ?? {}) as NavState;
    let code: string | undefined;
    let state: string | undefined;
    let client = SignInRequest_WechatCredentials_Client.MOBILE;
    if (nav.code) {
      code = nav.code;
      state = nav.state;
      if (nav.client === "web") client = SignInRequest_WechatCredentials_Client.WEB;
    } else {
      const q = new URLSearchParams(window.location.search);
      const qc = q.get("code");
      const qs = q.get("state");
      if (window.parent !== window && qc && qs) {
        relayWechatCode(qc, qs);
        return;
      }
      if (!qc || !qs || !consumeOAuthState(qs)) {
        toast.error(t("auth.wechat-invalid-callback"));
        navigate("/auth", { replace: true });
        return;
      }
      code = qc;
      state = qs;
      client = SignInRequest_WechatCredentials_Client.WEB;
    }
    void (async () => {
      try {
        const answer = await authServiceClient.signIn({
          credentials: { case: "wechatCredentials", value: { client, code: code!, state: state ?? "" } },
        });
        if (answer.wechatPendingTicket) return setTicket(answer.wechatPendingTicket);
        await acceptSignInResponse(answer, "/", true, { navigate, completeSignIn: auth.completeSignIn });
      } catch (e) {
        toast.error(t(serverErrorKey(e, "auth.wechat-sign-in-failed")));
        navigate("/auth", { replace: true });
      }
    })();
  }, [auth, location.state, navigate, t]);

  if (ticket) return <PhoneStep ticket={ticket} />;
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-3 text-sm text-muted-foreground" data-testid="wechat-login-callback">
      <Spinner size="lg" />
      <span>{t("auth.wechat-signing-in")}</span>
    </div>
  );
}
