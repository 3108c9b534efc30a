// The account section's dialogs: phone binding, e-mail, sign-out and the three-step account deletion.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { serverErrorKey } from "../../api/errors";
import type { UserStats } from "../../api/session/types";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { bindPhone, requestAccountDeletion, sendSmsCode } from "./api";
import { deletionSummary, isDeletionWord } from "./rules";

export const SMS_COUNTDOWN_S = 60;
export const SIGN_OUT_AFTER_DELETION_MS = 2500;

const digits = (v: string, max: number) => v.replace(/\D/g, "").slice(0, max);

function Frame(props: { open: boolean; title: string; testId: string; onClose: () => void; locked?: boolean; children: ReactNode }) {
  return (
    <Dialog open={props.open} onClose={props.onClose} width={420} closeOnEscape={!props.locked} testId={props.testId}>
      <div className="space-y-4 p-5">
        <h3 className="text-base font-semibold">{props.title}</h3>
        {props.children}
      </div>
    </Dialog>
  );
}

const field = "w-full rounded-md border border-border bg-background px-3 py-2 text-sm";
const primary = "rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50";
const danger = "rounded-md bg-destructive px-3 py-1.5 text-sm text-white disabled:opacity-50";
const plain = "rounded-md px-3 py-1.5 text-sm hover:bg-muted disabled:opacity-50";

/** The send-code button's state: sending, then a countdown of one tick a second. */
function useSmsSender(onError: (e: unknown) => void) {
  const [sending, setSending] = useState(false);
  const [left, setLeft] = useState(0);
  useEffect(() => {
    if (left <= 0) return;
    const timer = setTimeout(() => setLeft((n) => n - 1), 1000);
    return () => clearTimeout(timer);
  }, [left]);
  const send = useCallback(
    async (phone: string): Promise<boolean> => {
      setSending(true);
      try {
        await sendSmsCode(phone);
        setLeft(SMS_COUNTDOWN_S);
        return true;
      } catch (e) {
        onError(e);
        return false;
      } finally {
        setSending(false);
      }
    },
    [onError],
  );
  const reset = useCallback(() => setLeft(0), []);
  return { sending, left, send, reset };
}

function SendButton(props: { sender: ReturnType<typeof useSmsSender>; enabled: boolean; onClick: () => void }) {
  const { t } = useTranslation();
  const { sending, left } = props.sender;
  return (
    <button type="button" data-testid="sms-send" disabled={!props.enabled || sending || left > 0} onClick={props.onClick} className={`${plain} shrink-0 border border-border`}>
      {sending ? "..." : left > 0 ? `${left}s` : t("auth.send-code")}
    </button>
  );
}

export function PhoneDialog(props: { open: boolean; boundPhone: string; onClose: () => void; onBound: () => void }) {
  const { t } = useTranslation();
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  const [codeShown, setCodeShown] = useState(false);
  const [binding, setBinding] = useState(false);
  const sendError = useCallback((e: unknown) => toast.error(t(serverErrorKey(e, "auth.error-send-code-failed"))), [t]);
  const sender = useSmsSender(sendError);
  const { reset } = sender;
  useEffect(() => {
    if (!props.open) return;
    setPhone("");
    setCode("");
    setCodeShown(false);
    reset();
  }, [props.open, reset]);
  const bound = props.boundPhone !== "";
  const confirm = async () => {
    setBinding(true);
    try {
      await bindPhone(phone, code);
      toast.success(t("setting.account-binding-section.phone-bind-success"));
      props.onBound();
      props.onClose();
    } catch (e) {
      toast.error(t(serverErrorKey(e, "setting.account-binding-section.phone-bind-failed")));
    } finally {
      setBinding(false);
    }
  };
  return (
    <Frame open={props.open} title={t(bound ? "setting.account-binding-section.change-phone" : "setting.account-binding-section.bind-phone")} testId="phone-dialog" onClose={props.onClose}>
      {!bound && <p className="text-sm text-muted-foreground">{t("setting.account-binding-section.bind-phone-description")}</p>}
      {bound && (
        <p className="text-sm">
          {t("setting.account-binding-section.phone")}: <span data-testid="phone-dialog-bound">{props.boundPhone}</span>
        </p>
      )}
      <label className="block space-y-1 text-sm">
        <span>{t(bound ? "setting.account-binding-section.change-phone" : "setting.account-binding-section.phone")}</span>
        <div className="flex gap-2">
          <input type="tel" inputMode="numeric" data-testid="phone-input" className={field} placeholder={t("auth.phone-number-placeholder")} value={phone} onChange={(e) => setPhone(digits(e.target.value, 11))} />
          <SendButton sender={sender} enabled={phone.length === 11} onClick={() => void sender.send(phone).then((ok) => ok && setCodeShown(true))} />
        </div>
      </label>
      {codeShown && (
        <label className="block space-y-1 text-sm">
          <span>{t("auth.verification-code")}</span>
          <input inputMode="numeric" data-testid="phone-code" className={field} placeholder={t("auth.verification-code-placeholder")} value={code} onChange={(e) => setCode(digits(e.target.value, 6))} />
        </label>
      )}
      <div className="flex justify-end gap-2">
        <button type="button" className={`${plain} max-sm:hidden`} onClick={props.onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" data-testid="phone-confirm" className={primary} disabled={binding || code === ""} onClick={() => void confirm()}>
          {t("common.confirm")}
        </button>
      </div>
    </Frame>
  );
}

export function EmailDialog(props: { open: boolean; current: string; onSave: (email: string) => Promise<boolean>; onClose: () => void }) {
  const { t } = useTranslation();
  const [email, setEmail] = useState(props.current);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (props.open) setEmail(props.current);
  }, [props.open, props.current]);
  return (
    <Frame open={props.open} title={t("setting.account-binding-section.bind-email")} testId="email-dialog" onClose={props.onClose}>
      <label className="block space-y-1 text-sm">
        <span>{t("common.email")}</span>
        <input type="email" data-testid="email-input" className={field} placeholder="name@example.com" value={email} onChange={(e) => setEmail(e.target.value)} />
      </label>
      <div className="flex justify-end">
        <button
          type="button"
          data-testid="email-save"
          className={primary}
          disabled={saving}
          onClick={() => {
            setSaving(true);
            void props.onSave(email.trim()).then((ok) => ok && props.onClose()).finally(() => setSaving(false));
          }}
        >
          {t("common.save")}
        </button>
      </div>
    </Frame>
  );
}

export function SignOutDialog(props: { open: boolean; onSignOut: () => Promise<void>; onClose: () => void }) {
  const { t } = useTranslation();
  const [leaving, setLeaving] = useState(false);
  return (
    <Frame open={props.open} title={t("common.sign-out")} testId="sign-out-dialog" locked={leaving} onClose={() => !leaving && props.onClose()}>
      <p className="text-sm text-muted-foreground">{t("auth.sign-out-confirm")}</p>
      <div className="flex justify-end gap-2">
        <button type="button" className={plain} disabled={leaving} onClick={props.onClose}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          data-testid="sign-out-confirm"
          className={danger}
          disabled={leaving}
          onClick={() => {
            setLeaving(true);
            void props.onSignOut();
          }}
        >
          {t("common.sign-out")}
        </button>
      </div>
    </Frame>
  );
}

type Step = "consequences" | "verify" | "done";

export function DeletionDialog(props: {
  open: boolean;
  boundPhone: string;
  stats: UserStats | undefined;
  onSignOut: () => Promise<void>;
  onClose: () => void;
}) {
  const { t, i18n } = useTranslation();
  const [step, setStep] = useState<Step>("consequences");
  const [agreed, setAgreed] = useState(false);
  const [code, setCode] = useState("");
  const [word, setWord] = useState("");
  const [running, setRunning] = useState(false);
  const [purgeAt, setPurgeAt] = useState<Date | undefined>();
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const sendError = useCallback((e: unknown) => toast.error(t(serverErrorKey(e, "auth.error-send-code-failed"))), [t]);
  const sender = useSmsSender(sendError);
  const { reset } = sender;
  useEffect(() => {
    if (!props.open) return;
    setStep("consequences");
    setAgreed(false);
    setCode("");
    setWord("");
    setPurgeAt(undefined);
    reset();
  }, [props.open, reset]);
  useEffect(() => () => clearTimeout(timer.current), []);

  const longDate = (d: Date) => d.toLocaleDateString(i18n.language, { year: "numeric", month: "long", day: "numeric" });
  const summary = props.stats ? deletionSummary(props.stats as never, new Date()) : null;
  const hasPhone = props.boundPhone !== "";
  const canConfirm = !running && (hasPhone ? /^\d{6}$/.test(code) : isDeletionWord(word));
  const signOutNow = () => {
    clearTimeout(timer.current);
    void props.onSignOut();
  };
  const confirm = async () => {
    setRunning(true);
    try {
      const answer = await requestAccountDeletion(hasPhone ? code : "");
      setPurgeAt(answer.purgeAt);
      setStep("done");
      timer.current = setTimeout(signOutNow, SIGN_OUT_AFTER_DELETION_MS);
    } catch (e) {
      toast.error(t(serverErrorKey(e, "setting.account-deletion-section.request-failed")));
    } finally {
      setRunning(false);
    }
  };
  const section = "setting.account-deletion-section";
  const spanText = summary ? t(`${section}.span-${summary.span.unit}`, { count: summary.span.n }) : "";
  const locked = running || step === "done";

  return (
    <Frame
      open={props.open}
      title={t(step === "consequences" ? `${section}.dialog-title` : step === "verify" ? `${section}.verify-title` : `${section}.success-title`)}
      testId="deletion-dialog"
      locked={locked}
      onClose={() => !locked && props.onClose()}
    >
      <div data-testid="deletion-step" data-step={step} className="space-y-3 text-sm">
        {step === "consequences" && (
          <>
            {summary &&
              (summary.memos >= 10 ? (
                <div data-testid="deletion-summary" data-kind="full">
                  <div className="text-3xl font-semibold">{summary.memos}</div>
                  <p>{t(`${section}.summary-stats`, { days: summary.activeDays, span: spanText, count: summary.activeDays })}</p>
                  <p className="text-muted-foreground">{t(`${section}.summary-first`, { date: longDate(summary.first) })}</p>
                </div>
              ) : (
                <p data-testid="deletion-summary" data-kind="lite">
                  {t(`${section}.summary-lite`, { memos: summary.memos, date: longDate(summary.first), count: summary.memos })}
                </p>
              ))}
            <ul className="list-disc space-y-1 pl-5 text-muted-foreground">
              {[1, 2, 3, 4].map((n) => (
                <li key={n}>{t(`${section}.consequence-${n}`)}</li>
              ))}
            </ul>
            <label className="flex items-center gap-2">
              <input type="checkbox" data-testid="deletion-agree" checked={agreed} onChange={(e) => setAgreed(e.target.checked)} />
              {t(`${section}.agree`)}
            </label>
            <div className="flex justify-end gap-2">
              <button type="button" className={plain} onClick={props.onClose}>
                {t(`${section}.think-again`)}
              </button>
              <button type="button" data-testid="deletion-next" className={danger} disabled={!agreed} onClick={() => setStep("verify")}>
                {t(`${section}.next`)}
              </button>
            </div>
          </>
        )}
        {step === "verify" && (
          <>
            {hasPhone ? (
              <>
                <p>{t(`${section}.sms-hint`, { phone: props.boundPhone })}</p>
                <div className="flex gap-2">
                  <input inputMode="numeric" data-testid="deletion-code" className={field} placeholder={t(`${section}.code-placeholder`)} value={code} onChange={(e) => setCode(digits(e.target.value, 6))} />
                  <SendButton sender={sender} enabled onClick={() => void sender.send("")} />
                </div>
              </>
            ) : (
              <>
                <p>{t(`${section}.confirm-text-hint`)}</p>
                <input data-testid="deletion-word" className={field} placeholder={t(`${section}.confirm-text-placeholder`)} value={word} onChange={(e) => setWord(e.target.value)} />
              </>
            )}
            <div className="flex justify-end gap-2">
              <button type="button" className={plain} disabled={running} onClick={props.onClose}>
                {t("common.cancel")}
              </button>
              <button type="button" data-testid="deletion-confirm" className={danger} disabled={!canConfirm} onClick={() => void confirm()}>
                {t(`${section}.confirm`)}
              </button>
            </div>
          </>
        )}
        {step === "done" && (
          <>
            <p>{purgeAt ? t(`${section}.success-desc`, { date: longDate(purgeAt) }) : t(`${section}.success-desc-no-date`)}</p>
            <div className="flex justify-end">
              <button type="button" data-testid="deletion-got-it" className={primary} onClick={signOutNow}>
                {t(`${section}.got-it`)}
              </button>
            </div>
          </>
        )}
      </div>
    </Frame>
  );
}
