// The agreement gate: terms of service and privacy policy accepted before an SMS code is requested or
// a sign-in request leaves the client. One gate per page, so agreeing in one mode holds in the others.
import { useCallback, useRef, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../frame/layout/Dialog";
import { openExternal } from "../platform/native";
import { PRIVACY_POLICY_URL, TERMS_OF_SERVICE_URL } from "./settings";

export type AgreementIntent = "generic" | "sms";

export interface AgreementGate {
  agreed: boolean;
  setAgreed: (v: boolean) => void;
  showConfirmDialog: boolean;
  pendingIntent: AgreementIntent;
  requireAgreement: (action: () => void, intent?: AgreementIntent) => void;
  confirmAgree: () => void;
  cancel: () => void;
}

export function useAgreementGate(): AgreementGate {
  const [agreed, setAgreed] = useState(false);
  const [showConfirmDialog, setShow] = useState(false);
  const [pendingIntent, setIntent] = useState<AgreementIntent>("generic");
  const pending = useRef<(() => void) | null>(null);

  const requireAgreement = useCallback(
    (action: () => void, intent: AgreementIntent = "generic") => {
      if (agreed) {
        action();
        return;
      }
      pending.current = action;
      setIntent(intent);
      setShow(true);
    },
    [agreed],
  );

  const confirmAgree = useCallback(() => {
    setAgreed(true);
    setShow(false);
    const action = pending.current;
    pending.current = null;
    action?.();
  }, []);

  const cancel = useCallback(() => {
    pending.current = null;
    setShow(false);
  }, []);

  return { agreed, setAgreed, showConfirmDialog, pendingIntent, requireAgreement, confirmAgree, cancel };
}

function DocumentLink({ href, label }: { href: string; label: string }) {
  const open = (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    void openExternal(href);
  };
  return (
    <a href={href} onClick={open} className="font-medium text-primary underline-offset-2 hover:underline">
      {label}
    </a>
  );
}

export function AgreementCheckbox({ gate }: { gate: AgreementGate }) {
  const { t } = useTranslation();
  return (
    <label className="mt-5 flex cursor-pointer items-start justify-center gap-2 text-xs leading-5 text-muted-foreground" data-testid="agreement-checkbox">
      {/* Drawn from the theme's colours: the web view's own box stays light in a dark theme. */}
      <span className="relative mt-[3px] flex h-3.5 w-3.5 shrink-0">
        <input
          type="checkbox"
          className="peer m-0 h-3.5 w-3.5 cursor-pointer appearance-none rounded-[3px] border border-muted-foreground/60 bg-background transition-colors checked:border-primary checked:bg-primary focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
          checked={gate.agreed}
          onChange={(e) => gate.setAgreed(e.target.checked)}
        />
        <svg
          viewBox="0 0 14 14"
          fill="none"
          stroke="currentColor"
          strokeWidth="2"
          strokeLinecap="round"
          strokeLinejoin="round"
          className="pointer-events-none absolute inset-0 hidden h-3.5 w-3.5 text-primary-foreground peer-checked:block"
          aria-hidden
        >
          <path d="M3.5 7.3 6 9.7l4.5-5" />
        </svg>
      </span>
      <span>
        {t("auth.agreement-prefix")} <DocumentLink href={TERMS_OF_SERVICE_URL} label={t("privacy-consent.terms-link")} />{" "}
        {t("auth.agreement-and")} <DocumentLink href={PRIVACY_POLICY_URL} label={t("privacy-consent.privacy-link")} />
      </span>
    </label>
  );
}

export function AgreementDialog({ gate }: { gate: AgreementGate }) {
  const { t } = useTranslation();
  return (
    <Dialog open={gate.showConfirmDialog} onClose={gate.cancel} width={380} labelledBy="agreement-dialog-title" testId="agreement-dialog">
      <div className="flex flex-col gap-4 p-5">
        <h2 id="agreement-dialog-title" className="text-base font-semibold text-foreground">
          {t("auth.agreement-dialog-title")}
        </h2>
        <p className="text-sm leading-6 text-muted-foreground">
          {t("auth.agreement-dialog-prefix")} <DocumentLink href={TERMS_OF_SERVICE_URL} label={t("privacy-consent.terms-link")} />{" "}
          {t("auth.agreement-and")} <DocumentLink href={PRIVACY_POLICY_URL} label={t("privacy-consent.privacy-link")} />
          {gate.pendingIntent === "sms" ? t("auth.agreement-dialog-sms-note") : t("auth.agreement-dialog-end")}
        </p>
        <div className="flex justify-end gap-2">
          <button type="button" onClick={gate.cancel} className="rounded-md px-4 py-2 text-sm text-muted-foreground hover:bg-muted" data-testid="agreement-cancel">
            {t("common.cancel")}
          </button>
          <button
            type="button"
            onClick={gate.confirmAgree}
            className="rounded-md bg-primary px-4 py-2 text-sm font-medium text-primary-foreground hover:opacity-90"
            data-testid="agreement-confirm"
          >
            {t("auth.agreement-confirm")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}

export function AgreementControls({ gate }: { gate: AgreementGate }) {
  return (
    <>
      <AgreementCheckbox gate={gate} />
      <AgreementDialog gate={gate} />
    </>
  );
}
