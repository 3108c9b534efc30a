// Phone number and SMS code: a new number creates its account on the first sign-in.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { authServiceClient } from "../api/services/auth";
import { signInErrorKey } from "../api/errors";
import { acceptSignInResponse, useAuth } from "../api/session";
import { toast } from "../frame/toast";
import { Spinner } from "../frame/Spinner";
import type { AgreementGate } from "./agreement";
import { FieldError, inputClass, primaryButtonClass } from "./parts";
import { CODE_LENGTH, COUNTRY_PREFIX, codeFieldValue, isValidPhone, normalizePhoneInput, phoneFieldValue, RESEND_SECONDS } from "./phone";

export function SmsCodeForm({ gate }: { gate: AgreementGate }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const auth = useAuth();
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  const [countdown, setCountdown] = useState(0);
  const [codeStage, setCodeStage] = useState(false);
  const [phoneTouched, setPhoneTouched] = useState(false);
  const [codeTouched, setCodeTouched] = useState(false);
  const [sending, setSending] = useState(false);
  const [signingIn, setSigningIn] = useState(false);
  const signInFlight = useRef(false);
  const sendFlight = useRef(false);
  const codeRef = useRef<HTMLInputElement>(null);
  const countdownRef = useRef(0);
  countdownRef.current = countdown;

  const normalized = normalizePhoneInput(phone).trim();
  const phoneValid = isValidPhone(phone);

  useEffect(() => {
    if (countdown <= 0) return;
    const timer = setTimeout(() => setCountdown((c) => Math.max(0, c - 1)), 1000);
    return () => clearTimeout(timer);
  }, [countdown]);

  useEffect(() => {
    if (codeStage) codeRef.current?.scrollIntoView({ block: "nearest", behavior: "smooth" });
  }, [codeStage]);

  const send = async (number: string) => {
    if (sendFlight.current || countdownRef.current > 0) return;
    sendFlight.current = true;
    setSending(true);
    try {
      await authServiceClient.sendSmsCode({ phone: number });
      setCountdown(RESEND_SECONDS);
      setCodeStage(true);
      setCodeTouched(false);
    } catch (e) {
      toast.error(t(signInErrorKey(e, "auth.error-send-code-failed")));
    } finally {
      sendFlight.current = false;
      setSending(false);
    }
  };

  const requestSend = () => {
    setPhoneTouched(true);
    if (!phoneValid) return;
    const number = normalized;
    gate.requireAgreement(() => void send(number), "sms");
  };

  const signIn = async (number: string, digits: string) => {
    setPhoneTouched(true);
    setCodeTouched(true);
    if (!isValidPhone(number) || !digits || signInFlight.current) return;
    signInFlight.current = true;
    setSigningIn(true);
    try {
      const answer = await authServiceClient.signIn({
        credentials: { case: "smsCredentials", value: { phone: number, code: digits } },
      });
      await acceptSignInResponse(answer, "/", false, { navigate, completeSignIn: auth.completeSignIn });
    } catch (e) {
      toast.error(t(signInErrorKey(e)));
    } finally {
      signInFlight.current = false;
      setSigningIn(false);
    }
  };

  const requestSignIn = () => {
    setPhoneTouched(true);
    setCodeTouched(true);
    if (code.length < CODE_LENGTH) return;
    const number = normalized;
    const digits = code;
    gate.requireAgreement(() => void signIn(number, digits), "sms");
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (codeStage) requestSignIn();
    else requestSend();
  };

  const phoneError = phoneTouched ? (!normalized ? t("auth.phone-number-required") : !phoneValid ? t("auth.phone-number-invalid") : undefined) : undefined;
  const codeError = codeStage && codeTouched && !code ? t("auth.verification-code-placeholder") : undefined;

  return (
    <form onSubmit={submit} className="flex w-full flex-col" noValidate data-testid="sms-form">
      <div className="flex h-11 items-center rounded-lg border border-input bg-background focus-within:border-primary">
        <span className="border-r border-border px-3 text-sm text-muted-foreground">{COUNTRY_PREFIX}</span>
        <input
          className="h-full min-w-0 flex-1 bg-transparent px-3 text-sm text-foreground outline-none placeholder:text-muted-foreground"
          type="tel"
          inputMode="numeric"
          autoComplete="tel-national"
          maxLength={11}
          aria-label={t("auth.phone-number")}
          placeholder={t("auth.phone-number-placeholder")}
          value={phone}
          readOnly={signingIn}
          onChange={(e) => setPhone(phoneFieldValue(e.target.value))}
          onPaste={(e) => {
            // The field's length limit would cut a pasted "+86 138 0013 8000" before it is cleaned.
            e.preventDefault();
            const el = e.currentTarget;
            const start = el.selectionStart ?? el.value.length;
            const end = el.selectionEnd ?? el.value.length;
            setPhone(phoneFieldValue(el.value.slice(0, start) + e.clipboardData.getData("text") + el.value.slice(end)));
          }}
          onBlur={() => {
            if (phone) setPhoneTouched(true);
          }}
          data-testid="sms-phone"
        />
      </div>
      <FieldError text={phoneError} testId="sms-phone-error" />

      {codeStage && (
        <>
          <div className="mt-3 flex gap-2">
            <input
              ref={codeRef}
              className={inputClass}
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={CODE_LENGTH}
              aria-label={t("auth.verification-code")}
              placeholder={t("auth.verification-code-placeholder")}
              value={code}
              readOnly={signingIn}
              onChange={(e) => setCode(codeFieldValue(e.target.value))}
              onBlur={() => {
                if (code) setCodeTouched(true);
              }}
              data-testid="sms-code"
            />
            <button
              type="button"
              className="h-11 shrink-0 rounded-lg border border-input px-3 text-sm text-foreground hover:bg-muted disabled:cursor-not-allowed disabled:opacity-50"
              disabled={countdown > 0 || sending}
              onClick={requestSend}
              data-testid="sms-resend"
            >
              {countdown > 0 ? t("auth.resend-in", { seconds: countdown }) : t("auth.send-code")}
            </button>
          </div>
          <FieldError text={codeError} testId="sms-code-error" />
        </>
      )}

      {codeStage ? (
        <button type="submit" className={`${primaryButtonClass} mt-5`} disabled={signingIn || code.length < CODE_LENGTH} data-testid="sms-sign-in">
          {signingIn && <Spinner size="sm" />}
          {t("auth.sign-in-or-register")}
        </button>
      ) : (
        <button type="submit" className={`${primaryButtonClass} mt-5`} disabled={sending || !phoneValid} data-testid="sms-send">
          {sending && <Spinner size="sm" />}
          {t("auth.send-code")}
        </button>
      )}

      <p className="mt-3 text-center text-xs text-muted-foreground" data-testid="sms-note">
        {t("auth.auto-create-account")}
        {codeStage && (
          <>
            {" · "}
            {t("auth.cannot-receive-code")}
          </>
        )}
      </p>
    </form>
  );
}
