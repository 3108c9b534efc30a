// The first view of the sign-in page: what the application is for, the main button, other methods.
import { useTranslation } from "react-i18next";
import { useInstance } from "../api/session";
import { toast } from "../frame/toast";
import { inShell } from "../platform/bridge";
import type { AgreementGate } from "./agreement";
import { signInFlows } from "./flows";
import type { IdentityProviderJson } from "./identityProviders";
import { startOAuth2SignIn } from "./oauth/start";
import { ProviderButton, primaryButtonClass, useBrand } from "./parts";

const WechatIcon = () => (
  <svg width="20" height="20" viewBox="0 0 24 24" fill="currentColor" aria-hidden>
    <path d="M9 4C5.1 4 2 6.6 2 9.8c0 1.8 1 3.4 2.6 4.5L4 16.5l2.6-1.3c.8.2 1.6.4 2.4.4h.5a5.4 5.4 0 0 1-.2-1.4C9.3 11 12.4 8.4 16.2 8.4h.5C16 5.9 12.8 4 9 4zm7.2 5.6c-3.2 0-5.8 2.1-5.8 4.7s2.6 4.7 5.8 4.7c.7 0 1.3-.1 1.9-.3l2.1 1.1-.5-1.8c1.4-.9 2.3-2.2 2.3-3.7 0-2.6-2.6-4.7-5.8-4.7z" />
  </svg>
);

const AppleIcon = () => (
  <svg width="18" height="18" viewBox="0 0 24 24" fill="currentColor" aria-hidden>
    <path d="M16.4 12.6c0-2.3 1.9-3.4 2-3.5-1.1-1.6-2.8-1.8-3.4-1.8-1.4-.1-2.8.9-3.5.9-.7 0-1.8-.9-3-.8-1.6 0-3 .9-3.8 2.3-1.6 2.8-.4 6.9 1.2 9.2.8 1.1 1.7 2.3 2.9 2.3 1.2 0 1.6-.7 3-.7s1.8.7 3 .7c1.3 0 2.1-1.1 2.8-2.3.9-1.3 1.3-2.6 1.3-2.6s-2.5-1-2.5-3.7zM14.1 5.8c.6-.8 1.1-1.8 1-2.8-.9 0-2 .6-2.7 1.4-.6.7-1.1 1.7-1 2.7 1 .1 2-.5 2.7-1.3z" />
  </svg>
);

const KeyIcon = () => (
  <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" aria-hidden>
    <rect x="4" y="10" width="16" height="10" rx="2" />
    <path d="M8 10V7a4 4 0 0 1 8 0v3" />
  </svg>
);

export interface IntroProps {
  gate: AgreementGate;
  providers: IdentityProviderJson[] | undefined;
  appleBusy: boolean;
  onStart: () => void;
  onPassword: () => void;
  onWechat: (provider: IdentityProviderJson) => void;
  onApple: () => void;
}

export function SignInIntro(props: IntroProps) {
  const { t } = useTranslation();
  const { logo } = useBrand();
  const { profile, generalSetting } = useInstance();

  const wechatProvider = signInFlows.wechat ? props.providers?.find((p) => p.type === "WECHAT") : undefined;
  const appleShown = !!signInFlows.apple && signInFlows.apple.mode(profile.appleSignInClientId as string | undefined) !== "none";
  const passwordShown = generalSetting.disallowPasswordAuth !== true;
  // OAuth2 providers send the whole page away, which the shell never does: plain browsers only.
  const oauthProviders = inShell() ? [] : (props.providers ?? []).filter((p) => p.type === "OAUTH2");

  const oauth2 = (provider: IdentityProviderJson) =>
    props.gate.requireAgreement(() => {
      startOAuth2SignIn(provider).catch(() => toast.error(t("auth.error-generic")));
    }, "generic");

  const wechat = () => {
    const provider = wechatProvider!;
    props.gate.requireAgreement(() => {
      if (!provider.config?.wechatConfig?.webAppId) {
        toast.error(t("auth.wechat-not-configured"));
        return;
      }
      props.onWechat(provider);
    }, "generic");
  };

  return (
    <div className="flex w-full flex-col items-center text-center" data-testid="sign-in-intro">
      <img src={logo} alt="" width={64} height={64} className="h-16 w-16 rounded-2xl object-cover" />
      <h1 className="mt-5 text-[26px] font-semibold leading-tight text-foreground">
        <span className="block">{t("auth.intro-title-1")}</span>
        <span className="block">{t("auth.intro-title-2")}</span>
      </h1>
      <p className="mt-3 text-sm font-medium text-primary">{t("auth.intro-beats")}</p>
      <p className="mt-1 text-sm text-muted-foreground">{t("auth.intro-tagline")}</p>

      <div className="mt-6 grid w-full grid-cols-2 gap-3 text-left" aria-hidden>
        <div className="rounded-xl border border-border bg-card p-3">
          <p className="text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{t("auth.intro-then")}</p>
          <p className="mt-1.5 text-sm text-foreground">{t("auth.intro-then-question")}</p>
          <p className="mt-1 text-xs text-muted-foreground line-through">{t("auth.intro-then-note")}</p>
        </div>
        <div className="rounded-xl border border-primary/40 bg-card p-3">
          <p className="text-[11px] font-semibold uppercase tracking-wide text-primary">{t("auth.intro-now")}</p>
          <p className="mt-1.5 text-sm text-foreground">{t("auth.intro-now-question")}</p>
        </div>
      </div>
      <p className="mt-5 text-sm text-muted-foreground">
        <span className="block">{t("auth.intro-turn-1")}</span>
        <span className="block">{t("auth.intro-turn-2")}</span>
      </p>

      <button type="button" className={`${primaryButtonClass} mt-6`} onClick={props.onStart} data-testid="intro-start">
        {t("auth.start-recording")}
      </button>

      {(wechatProvider || appleShown || passwordShown || oauthProviders.length > 0) && (
        <>
          <div className="mt-6 flex w-full items-center gap-3 text-xs text-muted-foreground">
            <span className="h-px flex-1 bg-border" />
            {t("auth.other-sign-in-methods")}
            <span className="h-px flex-1 bg-border" />
          </div>
          <div className="mt-4 flex justify-center gap-6">
            {wechatProvider && (
              <ProviderButton label={wechatProvider.title || t("auth.wechat-sign-in")} icon={<WechatIcon />} onClick={wechat} testId="provider-wechat" />
            )}
            {appleShown && (
              <ProviderButton
                label="Apple"
                ariaLabel={t("auth.apple-sign-in")}
                icon={<AppleIcon />}
                busy={props.appleBusy}
                onClick={() => props.gate.requireAgreement(props.onApple, "generic")}
                testId="provider-apple"
              />
            )}
            {oauthProviders.map((p) => (
              <ProviderButton
                key={p.name}
                label={p.title || p.name}
                icon={<KeyIcon />}
                onClick={() => oauth2(p)}
                testId={`provider-oauth2-${p.name.slice(p.name.lastIndexOf("/") + 1)}`}
              />
            ))}
            {passwordShown && (
              <ProviderButton
                label={t("common.password")}
                ariaLabel={t("auth.switch-to-password")}
                icon={<KeyIcon />}
                onClick={props.onPassword}
                testId="provider-password"
              />
            )}
          </div>
        </>
      )}
    </div>
  );
}
