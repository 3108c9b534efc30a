// Binding a WeChat account to the signed-in account, or unbinding it. The settings' account section
// opens it from its WeChat row.
import { SignInRequest_WechatCredentials_Client, IdentityProvider_Type } from "@quorvale/proto";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { authServiceClient } from "../../api/services/auth";
import { identityProviderServiceClient } from "../../api/services/identityProvider";
import { serverErrorKey } from "../../api/errors";
import { extractIdentityProviderIdFromName } from "../../api/resources";
import { Dialog } from "../../frame/layout/Dialog";
import { Spinner } from "../../frame/Spinner";
import { toast } from "../../frame/toast";
import { invoke } from "../../platform/bridge";
import { isPhone, platform } from "../../platform/platform";
import { isUserCancellation } from "../apple/apple";
import { consumeOAuthState } from "../oauth/state";
import { WechatQrPanel, type WechatQrPanelProps } from "./WechatQrPanel";
import { buildQrConnectUrl, issueWechatOAuthState, wechatBridgeAddress } from "./wechat";

export interface BindWechatDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  wechatBound: boolean;
  wechatNickname?: string;
  wechatAvatarUrl?: string;
  returnUrl?: string;
  onSuccess?: () => void;
}

type PanelRequest = { kind: "desktop"; authUrl: string } | { kind: "web"; appId: string; redirectUri: string; state: string; selfRedirect: true };

const ChatIcon = () => (
  <svg width="28" height="28" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" aria-hidden>
    <path d="M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.4A8 8 0 1 1 21 12z" />
  </svg>
);

export function BindWechatDialog(props: BindWechatDialogProps) {
  const { t } = useTranslation();
  const { open, onOpenChange, wechatBound, onSuccess } = props;
  const [busy, setBusy] = useState(false);
  const [panel, setPanel] = useState<PanelRequest | null>(null);
  const [avatarFailed, setAvatarFailed] = useState(false);
  const providerId = useRef(0);
  const started = useRef(false);
  const close = useCallback(() => onOpenChange(false), [onOpenChange]);

  // Closing resets the dialog; the next opening starts the binding again.
  useEffect(() => {
    if (open) return;
    started.current = false;
    setPanel(null);
    setBusy(false);
  }, [open]);

  const bind = useCallback(
    async (code: string, client: SignInRequest_WechatCredentials_Client, state: string) => {
      await authServiceClient.bindWechat({ code, idpId: providerId.current, redirectUri: "", codeVerifier: "", client, state });
      toast.success(t("setting.account-binding-section.wechat-bind-success"));
      onSuccess?.();
      close();
      setPanel(null);
    },
    [close, onSuccess, t],
  );

  useEffect(() => {
    if (!open || wechatBound || started.current) return;
    started.current = true;
    void (async () => {
      setBusy(true);
      try {
        const { identityProviders } = await identityProviderServiceClient.listIdentityProviders({});
        const idp = identityProviders.find((p) => p.type === IdentityProvider_Type.WECHAT);
        if (!idp) {
          toast.error(t("setting.wechat-idp-not-configured"));
          return close();
        }
        const id = extractIdentityProviderIdFromName(idp.name);
        if (!Number.isFinite(id) || id === 0) {
          toast.error(t("setting.invalid-idp"));
          return close();
        }
        const cfg = idp.config?.config;
        const appId = cfg?.case === "wechatConfig" ? cfg.value.webAppId : "";
        if (!appId) {
          toast.error(t("setting.wechat-idp-incomplete"));
          return close();
        }
        providerId.current = id;
        if (isPhone && (platform === "ios" || platform === "android")) {
          const installed = await invoke<boolean>("wechat_is_installed").catch(() => false);
          if (installed) {
            const { code } = await invoke<{ code: string }>("wechat_login");
            return await bind(code, SignInRequest_WechatCredentials_Client.MOBILE, "");
          }
        }
        const state = await issueWechatOAuthState(id, props.returnUrl ?? "/setting");
        if (platform === "desktop") setPanel({ kind: "desktop", authUrl: buildQrConnectUrl(appId, state) });
        else setPanel({ kind: "web", appId, redirectUri: wechatBridgeAddress(), state, selfRedirect: true });
        setBusy(false);
      } catch (e) {
        if (isUserCancellation(e)) return close();
        toast.error(t(serverErrorKey(e, "setting.account-binding-section.wechat-bind-failed")));
        close();
      }
    })();
  }, [open, wechatBound, bind, close, props.returnUrl, t]);

  const onResult = async (code: string, state: string) => {
    if (!consumeOAuthState(state)) {
      toast.error(t("auth.wechat-invalid-callback"));
      setPanel(null);
      setBusy(false);
      return;
    }
    setBusy(true);
    try {
      await bind(code, SignInRequest_WechatCredentials_Client.WEB, state);
    } catch (e) {
      toast.error(t(serverErrorKey(e, "setting.account-binding-section.wechat-bind-failed")));
      setPanel(null);
      setBusy(false);
    }
  };

  const unbind = async () => {
    setBusy(true);
    try {
      await authServiceClient.unbindWechat({});
      toast.success(t("setting.account-binding-section.wechat-unbind-success"));
      onSuccess?.();
      close();
    } catch (e) {
      toast.error(t(serverErrorKey(e, "setting.account-binding-section.wechat-unbind-failed")));
    } finally {
      setBusy(false);
    }
  };

  const panelProps: Omit<WechatQrPanelProps, "web" | "desktop"> = {
    onBack: () => {
      setPanel(null);
      setBusy(false);
    },
    title: t("setting.account-binding-section.wechat-scan-title"),
    tip: t("setting.account-binding-section.wechat-scan-tip"),
    backLabel: t("setting.account-binding-section.wechat-scan-back"),
    confirmingLabel: t("setting.account-binding-section.wechat-binding"),
  };

  return (
    <Dialog open={open} onClose={close} width={380} labelledBy="bind-wechat-title" closeOnEscape testId="bind-wechat-dialog">
      <div className="flex flex-col gap-4 p-5">
        <h2 id="bind-wechat-title" className="text-base font-semibold text-foreground">
          {t("setting.account-binding-section.wechat")}
        </h2>
        {wechatBound ? (
          <>
            <p className="text-sm text-muted-foreground">{t("setting.account-binding-section.unbind-wechat-description")}</p>
            <div className="flex items-center gap-3">
              {props.wechatAvatarUrl && !avatarFailed ? (
                <img src={props.wechatAvatarUrl} alt="" className="h-10 w-10 rounded-full" onError={() => setAvatarFailed(true)} />
              ) : (
                <ChatIcon />
              )}
              <span className="text-sm text-foreground" data-testid="bind-wechat-nickname">
                {props.wechatNickname || t("setting.account-binding-section.bound")}
              </span>
            </div>
            <div className="flex justify-end gap-2">
              <button type="button" className="rounded-md px-3 py-1.5 text-sm hover:bg-muted" onClick={close}>
                {t("common.cancel")}
              </button>
              <button
                type="button"
                className="rounded-md bg-destructive px-3 py-1.5 text-sm text-destructive-foreground disabled:opacity-50"
                disabled={busy}
                onClick={() => void unbind()}
                data-testid="bind-wechat-unbind"
              >
                {t("setting.account-binding-section.unbind")}
              </button>
            </div>
          </>
        ) : panel ? (
          panel.kind === "desktop" ? (
            <WechatQrPanel {...panelProps} desktop={{ authUrl: panel.authUrl, onResult: (c, s) => void onResult(c, s) }} />
          ) : (
            <WechatQrPanel {...panelProps} web={{ ...panel, onResult: (c, s) => void onResult(c, s) }} />
          )
        ) : (
          <div className="flex flex-col items-center gap-3 py-4 text-sm text-muted-foreground" data-testid="bind-wechat-waiting">
            <Spinner />
            <span>{t("setting.account-binding-section.wechat-binding")}</span>
            <button type="button" className="rounded-md px-3 py-1.5 text-sm hover:bg-muted" onClick={close}>
              {t("common.cancel")}
            </button>
          </div>
        )}
      </div>
    </Dialog>
  );
}
