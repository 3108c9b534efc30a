// The element of the route "/": keeps the page in step with the signed-in user and the instance, then
// renders the matched child route.
import { useEffect, useRef } from "react";
import { Outlet, useNavigate } from "react-router";
import { useAuth, useInstance } from "../api/session";
import { isSupportedLocale, setLocale, storedLocale, DEFAULT_LOCALE, currentLocale } from "../i18n";
import { MemoFilterProvider } from "./filters/MemoFilterProvider";
import { onSystemSchemeChange, preferenceForUser, saveAndApply } from "./theme";
import { useApplyTypography } from "./typography/useApplyTypography";

export const OAUTH_STATE_KEY = "oauth_state";
export const OAUTH_STATE_MAX_AGE_MS = 600_000;

/** Drops the stored OAuth sign-in state when it is stale or unreadable. */
export function cleanupOAuthState(now: number = Date.now()): void {
  try {
    const raw = sessionStorage.getItem(OAUTH_STATE_KEY);
    if (raw === null) return;
    let stale = true;
    try {
      const ts = (JSON.parse(raw) as { timestamp?: unknown }).timestamp;
      stale = typeof ts !== "number" || now - ts > OAUTH_STATE_MAX_AGE_MS;
    } catch {
      stale = true;
    }
    if (stale) sessionStorage.removeItem(OAUTH_STATE_KEY);
  } catch {
    // session storage unavailable
  }
}

/** The language that follows the user's setting: theirs when supported, else the stored one, else the default. */
export function localeForUser(serverLocale: string | undefined): string {
  if (isSupportedLocale(serverLocale)) return serverLocale;
  return storedLocale() ?? DEFAULT_LOCALE;
}

function useFollowUserLocale(locale: string | undefined, known: boolean) {
  useEffect(() => {
    if (!known) return;
    const next = localeForUser(locale);
    if (next !== currentLocale() || storedLocale() !== next) void setLocale(next);
  }, [locale, known]);
}

function useFollowUserTheme(theme: string | undefined, appearance: string | undefined, initialized: boolean) {
  useEffect(() => {
    if (!initialized) return;
    const pref = preferenceForUser(theme, appearance);
    saveAndApply(pref.theme, pref.appearance);
    if (pref.appearance !== "system") return;
    return onSystemSchemeChange((dark) => saveAndApply(pref.theme, pref.appearance, dark));
  }, [theme, appearance, initialized]);
}

function useInstanceCustomisation() {
  const { generalSetting } = useInstance();
  const style = generalSetting.additionalStyle ?? "";
  const title = generalSetting.customProfile?.title;
  const logo = generalSetting.customProfile?.logoUrl;
  useEffect(() => {
    if (!style) return;
    const el = document.createElement("style");
    el.type = "text/css";
    el.textContent = style;
    document.body.appendChild(el);
    return () => el.remove();
  }, [style]);
  useEffect(() => {
    if (title) document.title = title;
    const href = logo || "/logo.webp";
    let link = document.querySelector<HTMLLinkElement>('link[rel="icon"]');
    if (!link) {
      link = document.createElement("link");
      link.rel = "icon";
      document.head.appendChild(link);
    }
    link.href = href;
  }, [title, logo]);
}

function useInstanceRedirect() {
  const instance = useInstance();
  const navigate = useNavigate();
  const sentToAuth = useRef(false);
  const sentToSignup = useRef(false);
  useEffect(() => {
    if (!instance.isInitialized || instance.isLoading) return;
    if (instance.hasError) {
      if (!sentToAuth.current) {
        sentToAuth.current = true;
        navigate("/auth");
      }
      return;
    }
    if (instance.profile.initialized === true) {
      sentToSignup.current = false;
      return;
    }
    if (!sentToSignup.current) {
      sentToSignup.current = true;
      console.log("[App] Redirecting to signup - instanceProfile.initialized:", instance.profile.initialized ?? false);
      navigate("/auth/signup");
    }
  }, [instance.isInitialized, instance.isLoading, instance.hasError, instance.profile.initialized, navigate]);
}

export function AppRoot() {
  const auth = useAuth();
  const general = auth.userGeneralSetting;
  useFollowUserLocale(general?.locale, auth.isInitialized && !!general);
  useFollowUserTheme(general?.theme, general?.appearanceMode, auth.isInitialized);
  useApplyTypography(general);
  useInstanceCustomisation();
  useInstanceRedirect();

  useEffect(() => {
    cleanupOAuthState();
    const cancel = (e: DragEvent) => e.preventDefault();
    window.addEventListener("dragover", cancel);
    window.addEventListener("drop", cancel);
    return () => {
      window.removeEventListener("dragover", cancel);
      window.removeEventListener("drop", cancel);
    };
  }, []);

  return (
    <MemoFilterProvider>
      <Outlet />
    </MemoFilterProvider>
  );
}
