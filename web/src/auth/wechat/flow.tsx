// The sign-in page's WeChat method: the QR panel in place of the forms, then the callback route.
import i18n from "i18next";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { extractIdentityProviderIdFromName } from "../../api/resources";
import { toast } from "../../frame/toast";
import { isDesktopShell, platform } from "../../platform/platform";
import type { WechatFlow, WechatPanelProps } from "../flows";
import type { IdentityProviderJson } from "../identityProviders";
import { consumeOAuthState, toAbsoluteUrl } from "../oauth/state";
import { WechatQrPanel } from "./WechatQrPanel";
import { buildQrConnectUrl, issueWechatOAuthState, WECHAT_CALLBACK_PATH, wechatBridgeAddress } from "./wechat";

type SignInPanelRequest =
  | { kind: "desktop"; authUrl: string }
  | { kind: "web"; appId: string; redirectUri: string; state: string; selfRedirect: boolean };

export async function startWechatSignIn(provider: IdentityProviderJson): Promise<SignInPanelRequest> {
  const appId = provider.config?.wechatConfig?.webAppId;
  if (!appId) throw new Error("auth.wechat-not-configured");
  const id = extractIdentityProviderIdFromName(provider.name);
  const state = await issueWechatOAuthState(id);
  if (isDesktopShell) return { kind: "desktop", authUrl: buildQrConnectUrl(appId, state) };
  const self = platform !== "web";
  return { kind: "web", appId, redirectUri: self ? wechatBridgeAddress() : toAbsoluteUrl(WECHAT_CALLBACK_PATH), state, selfRedirect: self };
}

function SignInPanel({ request, onClose }: WechatPanelProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const r = request as SignInPanelRequest;
  const onResult = (code: string, state: string) => {
    if (!consumeOAuthState(state)) {
      toast.error(t("auth.wechat-invalid-callback"));
      onClose();
      return;
    }
    navigate(WECHAT_CALLBACK_PATH, { state: { code, client: "web", state } });
  };
  const narrow = typeof window !== "undefined" && window.innerWidth < 768;
  const tip = narrow ? t("auth.wechat-scan-tip-other-device") : undefined;
  return r.kind === "desktop" ? (
    <WechatQrPanel onBack={onClose} tip={tip} desktop={{ authUrl: r.authUrl, onResult }} />
  ) : (
    <WechatQrPanel onBack={onClose} tip={tip} web={{ ...r, onResult: r.selfRedirect ? onResult : undefined }} />
  );
}

export const wechatSignInFlow: WechatFlow = {
  start: async (provider) => {
    try {
      return await startWechatSignIn(provider);
    } catch (e) {
      if (e instanceof Error && e.message === "auth.wechat-not-configured") {
        toast.error(i18n.t("auth.wechat-not-configured"));
        return null;
      }
      console.error("Failed to initiate WeChat sign-in", e);
      throw e;
    }
  },
  Panel: SignInPanel,
};
