// The sign-in page at "/auth": introduction, SMS code and password modes under one agreement gate.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { getAccessToken, useAuth, useInstance } from "../api/session";
import { useBackDismissible } from "../frame/backDismissible";
import { toast } from "../frame/toast";
import { inShell, invoke } from "../platform/bridge";
import { AgreementCheckbox, AgreementDialog, useAgreementGate } from "./agreement";
import { signInFlows } from "./flows";
import { useIdentityProviders, type IdentityProviderJson } from "./identityProviders";
import { BackButton, BrandHeader, useDocumentScrollLock } from "./parts";
import { PasswordForm } from "./PasswordForm";
import { SignInIntro } from "./SignInIntro";
import { SmsCodeForm } from "./SmsCodeForm";

type Mode = "intro" | "sms" | "password";

let appReadySent = false;

/** Tells the shell once per page load that the sign-in page has been laid out. */
function useAppReady(): void {
  useLayoutEffect(() => {
    if (appReadySent || !inShell()) return;
    appReadySent = true;
    requestAnimationFrame(() => requestAnimationFrame(() => void invoke("app_ready").catch(() => {})));
  }, []);
}

/**
 * Vertical centring a little above the middle: the content's top is max(0, (free - content) / 2 - 10% of
 * the page). Two spacers do it in the page's own layout: the lower one starts at 20% of the page, both
 * share what is left, and only the lower one gives way when there is not enough. So content that changes
 * size (a mode switch, an error line) sits in its place in the same layout pass; an offset measured and
 * applied a rendering update later moved the controls under a click made right after the switch.
 *
 * A shorter page at the same width (an on-screen keyboard) leaves the content where it was: the upper
 * spacer is pinned at its height until the width changes, the page grows again or the content changes.
 */
function useCentringPin(
  page: RefObject<HTMLElement | null>,
  content: RefObject<HTMLElement | null>,
  spacer: RefObject<HTMLElement | null>,
): void {
  useLayoutEffect(() => {
    const p = page.current;
    const c = content.current;
    const s = spacer.current;
    if (!p || !c || !s) return;
    let width = p.clientWidth;
    let height = p.clientHeight;
    let contentHeight = c.offsetHeight;
    let top = s.offsetHeight;
    const pin = (px: number | null) => {
      s.style.flex = px === null ? "" : `0 0 ${px}px`;
    };
    const ro = new ResizeObserver(() => {
      const w = p.clientWidth;
      const h = p.clientHeight;
      const ch = c.offsetHeight;
      const shorterOnly = w === width && h < height && ch === contentHeight;
      width = w;
      height = h;
      contentHeight = ch;
      if (shorterOnly) pin(top);
      else {
        pin(null);
        top = s.offsetHeight;
      }
    });
    ro.observe(p);
    ro.observe(c);
    return () => {
      ro.disconnect();
      pin(null);
    };
  }, [page, content, spacer]);
}

export default function SignIn() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { currentUser } = useAuth();
  const { generalSetting, profile } = useInstance();
  const auth = useAuth();
  const gate = useAgreementGate();
  const [mode, setMode] = useState<Mode>("intro");
  const [panel, setPanel] = useState<unknown | null>(null);
  const [appleBusy, setAppleBusy] = useState(false);
  const pageRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);
  useCentringPin(pageRef, contentRef, spacerRef);
  // Plain browsers list the providers for their OAuth2 buttons; the shell only for WeChat.
  const providers = useIdentityProviders(!!signInFlows.wechat || !inShell());
  const wentHome = useRef(false);

  useAppReady();
  useDocumentScrollLock();
  // The system Back closes the WeChat panel rather than leaving the page.
  useBackDismissible(panel !== null, () => setPanel(null));

  useEffect(() => {
    if (wentHome.current || !currentUser || !getAccessToken()) return;
    wentHome.current = true;
    navigate("/");
  }, [currentUser, navigate]);

  useEffect(() => {
    if (mode === "password" && generalSetting.disallowPasswordAuth === true) setMode("intro");
  }, [mode, generalSetting.disallowPasswordAuth]);

  const startWechat = async (provider: IdentityProviderJson) => {
    try {
      const request = await signInFlows.wechat!.start(provider);
      if (request) setPanel(request);
    } catch (e) {
      console.error("[auth] WeChat sign-in failed to start:", e);
      toast.error(t("auth.wechat-sign-in-failed"));
    }
  };

  const startApple = async () => {
    if (appleBusy) return;
    setAppleBusy(true);
    try {
      await signInFlows.apple!.signIn((profile.appleSignInClientId as string | undefined) ?? "", {
        navigate,
        completeSignIn: auth.completeSignIn,
      });
      setAppleBusy(false);
    } catch (e) {
      console.error("[auth] Apple sign-in failed:", e);
      setAppleBusy(false);
    }
  };

  const Panel = signInFlows.wechat?.Panel;

  return (
    <div ref={pageRef} className="fixed inset-0 overflow-y-auto bg-background text-foreground" data-testid="page-sign-in" data-mode={mode}>
      <div className="flex h-full flex-col">
      <div ref={spacerRef} className="flex-[1_1_0%]" />
      <div ref={contentRef} className="mx-auto flex w-full max-w-[380px] shrink-0 flex-col items-center px-6 py-8">
        {panel && Panel ? (
          <Panel request={panel} onClose={() => setPanel(null)} />
        ) : (
          <>
            {mode !== "intro" && (
              <div className="mb-6 flex w-full flex-col gap-4">
                <div className="self-start">
                  <BackButton onClick={() => setMode("intro")} />
                </div>
                <BrandHeader subtitle={t("auth.intro-beats")} />
              </div>
            )}
            {mode === "intro" && (
              <SignInIntro
                gate={gate}
                providers={providers.data}
                appleBusy={appleBusy}
                onStart={() => setMode("sms")}
                onPassword={() => setMode("password")}
                onWechat={(p) => void startWechat(p)}
                onApple={() => void startApple()}
              />
            )}
            {mode === "sms" && <SmsCodeForm gate={gate} />}
            {mode === "password" && <PasswordForm gate={gate} />}
            <AgreementCheckbox gate={gate} />
          </>
        )}
      </div>
      <div className="flex-[1_1_20%]" />
      </div>
      <AgreementDialog gate={gate} />
    </div>
  );
}
