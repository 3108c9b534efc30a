// The sign-in page at "/auth": introduction, SMS code and password modes under one agreement gate.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { getAccessToken, useAuth, useInstance } from "../api/session";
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

/** Vertical centring that sits a little above the middle: max(0, (free - content) / 2 - 10% of the page). */
function useCentredTop(content: React.RefObject<HTMLElement | null>, page: React.RefObject<HTMLElement | null>): number {
  const [top, setTop] = useState(0);
  useLayoutEffect(() => {
    const c = content.current;
    const p = page.current;
    if (!c || !p) return;
    let lastWidth = -1;
    let lastHeight = -1;
    const measure = () => {
      const pageHeight = p.clientHeight;
      const width = p.clientWidth;
      // A shorter page alone (an on-screen keyboard) does not move the content.
      if (width === lastWidth && pageHeight < lastHeight && lastHeight >= 0) return;
      lastWidth = width;
      lastHeight = pageHeight;
      setTop(Math.max(0, (pageHeight - c.offsetHeight) / 2 - pageHeight * 0.1));
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(p);
    ro.observe(c);
    return () => ro.disconnect();
  }, [content, page]);
  return top;
}

export default function SignIn() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { currentUser } = useAuth();
  const { generalSetting } = useInstance();
  const gate = useAgreementGate();
  const [mode, setMode] = useState<Mode>("intro");
  const [panel, setPanel] = useState<unknown | null>(null);
  const [appleBusy, setAppleBusy] = useState(false);
  const pageRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const top = useCentredTop(contentRef, pageRef);
  const providers = useIdentityProviders(!!signInFlows.wechat);
  const wentHome = useRef(false);

  useAppReady();
  useDocumentScrollLock();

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
      await signInFlows.apple!.signIn();
      setAppleBusy(false);
    } catch (e) {
      console.error("[auth] Apple sign-in failed:", e);
      setAppleBusy(false);
    }
  };

  const Panel = signInFlows.wechat?.Panel;

  return (
    <div ref={pageRef} className="fixed inset-0 overflow-y-auto bg-background text-foreground" data-testid="page-sign-in" data-mode={mode}>
      <div style={{ paddingTop: top }}>
      <div ref={contentRef} className="mx-auto flex w-full max-w-[380px] flex-col items-center px-6 py-8">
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
      </div>
      <AgreementDialog gate={gate} />
    </div>
  );
}
