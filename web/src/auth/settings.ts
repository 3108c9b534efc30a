// Settings of the sign-in pages, built into the program.

/** The documents the agreement links open. */
export const TERMS_OF_SERVICE_URL = "https://app.quorvale.com/terms";
export const PRIVACY_POLICY_URL = "https://app.quorvale.com/privacy";

/** The account a demonstration instance offers; shown pre-filled only when the server says it is a demo. */
export const DEMO_ACCOUNT = { username: "demo", password: "secret" } as const;

/** Shown when the instance has no custom title or logo. */
export const PRODUCT_NAME = "quorvale";
export const DEFAULT_LOGO = "/logo.webp";

// Third-party sign-in: origins of this build. Test builds of the shell (and the browser suite's dev
// server) may point them at loopback fakes; any other override is ignored.
export interface SignInOrigins {
  /** The application's web site: callback addresses and the WeChat bridge page live there. */
  webApp: string;
  /** Apple's authorisation pages. */
  apple: string;
  /** WeChat's QR-connect and official-account authorisation pages. */
  wechat: string;
}

const RELEASE_ORIGINS: SignInOrigins = {
  webApp: "https://app.quorvale.com",
  apple: "https://appleid.apple.com",
  wechat: "https://open.weixin.qq.com",
};

declare global {
  interface Window {
    /** Set by the shell's test build before any page script runs. */
    __QV_TEST_SIGNIN_ORIGINS__?: string;
  }
}
declare const __QV_TEST_SIGNIN_ORIGINS__: string | undefined;

function loopbackOrigin(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  try {
    const u = new URL(value);
    const loopback = u.hostname === "localhost" || /^127(?:\.\d{1,3}){3}$/.test(u.hostname);
    return loopback && (u.protocol === "http:" || u.protocol === "https:") && u.origin === value ? value : undefined;
  } catch {
    return undefined;
  }
}

export function resolveSignInOrigins(override: Partial<SignInOrigins> | undefined): SignInOrigins {
  const out = { ...RELEASE_ORIGINS };
  if (!override || typeof override !== "object") return out;
  for (const k of Object.keys(out) as (keyof SignInOrigins)[]) out[k] = loopbackOrigin(override[k]) ?? out[k];
  return out;
}

function overrideOfThisPage(): Partial<SignInOrigins> | undefined {
  const fromShell = typeof window !== "undefined" && window.__QV_TEST_BUILD__ === true ? window.__QV_TEST_SIGNIN_ORIGINS__ : undefined;
  const text = fromShell || (typeof __QV_TEST_SIGNIN_ORIGINS__ === "string" ? __QV_TEST_SIGNIN_ORIGINS__ : "");
  try {
    return text ? JSON.parse(text) : undefined;
  } catch {
    return undefined;
  }
}

export const SIGN_IN_ORIGINS: SignInOrigins = resolveSignInOrigins(overrideOfThisPage());

/** Apple's sign-in script for web pages (defines the global `AppleID`). */
export const APPLE_SCRIPT_URL = "https://appleid.cdn-apple.com/appleauth/static/jsapi/appleid/1/en_US/appleid.auth.js";
/** WeChat's web login script (defines the global `WxLogin`). */
export const WECHAT_LOGIN_SCRIPT_URL = "https://res.wx.qq.com/connect/zh_CN/htmledition/js/wxLogin.js";
/** The app id of the application's WeChat official account. */
export const WECHAT_MP_APP_ID = "wx7c3e1f0a9b2d4e68";

/**
 * Where a relayed WeChat code may be posted: the web app origin, the shell's own origins and the local
 * development server. public/wechat-oauth-bridge.html holds the same list.
 */
export const WECHAT_SHELL_ORIGINS: readonly string[] = [
  SIGN_IN_ORIGINS.webApp,
  "app://quorvale",
  "http://quorvale.localhost",
  "https://quorvale.localhost",
  "http://localhost:5173",
  "http://127.0.0.1:5173",
];
