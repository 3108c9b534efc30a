// WeChat: the authorisation URLs, the server-issued state and the relay of a code to the listed origins.
import { authServiceClient } from "../../api/services/auth";
import { createOAuthState } from "../oauth/state";
import { SIGN_IN_ORIGINS, WECHAT_MP_APP_ID, WECHAT_SHELL_ORIGINS } from "../settings";

export const WECHAT_CALLBACK_PATH = "/auth/wechat-login";
export const WECHAT_BRIDGE_PATH = "/wechat-oauth-bridge.html";
export const WECHAT_MP_CALLBACK_PATH = "/auth/wechat-mp-bind";
export const RELAY_TYPE = "quorvale-wechat-oauth";

export const wechatCallbackAddress = () => `${SIGN_IN_ORIGINS.webApp}${WECHAT_CALLBACK_PATH}`;
export const wechatBridgeAddress = () => `${SIGN_IN_ORIGINS.webApp}${WECHAT_BRIDGE_PATH}`;

/** The QR-connect page for desktop sign-in and binding. */
export function buildQrConnectUrl(appId: string, state: string, redirectUri = wechatCallbackAddress(), origin = SIGN_IN_ORIGINS.wechat): string {
  return `${origin}/connect/qrconnect?appid=${appId}&redirect_uri=${encodeURIComponent(redirectUri)}&response_type=code&scope=snsapi_login&state=${state}#wechat_redirect`;
}

/** The official account's authorisation page (binding inside WeChat's own browser). */
export function buildMpAuthorizeUrl(state: string, appId = WECHAT_MP_APP_ID, origin = SIGN_IN_ORIGINS.wechat, webApp = SIGN_IN_ORIGINS.webApp): string {
  const redirect = encodeURIComponent(`${webApp}${WECHAT_MP_CALLBACK_PATH}`);
  return `${origin}/connect/oauth2/authorize?appid=${appId}&redirect_uri=${redirect}&response_type=code&scope=snsapi_userinfo&state=${state}#wechat_redirect`;
}

/** A state issued by the server, kept as this tab's one-time record. */
export async function issueWechatOAuthState(identityProviderId: number, returnUrl?: string): Promise<string> {
  const answer = await authServiceClient.createWechatOAuthState({});
  if (!answer.state) throw new Error("server did not issue a wechat oauth state");
  await createOAuthState(identityProviderId, returnUrl, answer.state);
  return answer.state;
}

/**
 * Posts a code to the parent and the top window, once per listed origin: the browser hands each message
 * only to a window of that origin, so the code never reaches a page outside the list.
 */
export function relayWechatCode(code: string, state: string, win: Window = window, origins: readonly string[] = WECHAT_SHELL_ORIGINS): void {
  const targets = [win.parent];
  if (win.top && win.top !== win.parent) targets.push(win.top);
  for (const target of targets) {
    for (const origin of origins) {
      try {
        target.postMessage({ type: RELAY_TYPE, code, state }, origin);
      } catch {
        // some engines refuse custom-scheme target origins
      }
    }
  }
}

/** Whether a posted message is a relayed code from the web app origin. */
export function relayedCode(e: Pick<MessageEvent, "origin" | "data">, webAppOrigin = SIGN_IN_ORIGINS.webApp): { code: string; state: string } | null {
  if (e.origin !== webAppOrigin) return null;
  const d = e.data as { type?: unknown; code?: unknown; state?: unknown } | null;
  if (!d || typeof d !== "object" || d.type !== RELAY_TYPE) return null;
  if (typeof d.code !== "string" || !d.code || typeof d.state !== "string" || !d.state) return null;
  return { code: d.code, state: d.state };
}
