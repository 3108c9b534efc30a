// The binding routes that come back from WeChat: "/auth/wechat-bind" (a redirect naming it) and the
// official account's pair, "/wechat/mp/bind" (start, inside WeChat's browser) and "/auth/wechat-mp-bind".
import { SignInRequest_WechatCredentials_Client } from "@quorvale/proto";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { authServiceClient } from "../../api/services/auth";
import { serverErrorKey } from "../../api/errors";
import { Spinner } from "../../frame/Spinner";
import { toast } from "../../frame/toast";
import { consumeOAuthState, createOAuthState } from "../oauth/state";
import { buildMpAuthorizeUrl } from "./wechat";

const query = () => new URLSearchParams(window.location.search);

function useOnce(work: () => void) {
  const ran = useRef(false);
  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    work();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

export function WeChatBindCallback() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  useOnce(() => {
    const code = query().get("code");
    const state = query().get("state");
    if (!code || !state) {
      toast.error(t("auth.invalid-callback-params"));
      return void navigate("/setting", { replace: true });
    }
    const record = consumeOAuthState(state);
    if (!record) {
      toast.error(t("auth.invalid-oauth-state"));
      return void navigate("/setting", { replace: true });
    }
    void (async () => {
      try {
        await authServiceClient.bindWechat({
          code,
          idpId: record.identityProviderId,
          redirectUri: "",
          codeVerifier: "",
          client: SignInRequest_WechatCredentials_Client.WEB,
          state,
        });
        toast.success(t("setting.account-binding-section.wechat-bind-success"));
      } catch (e) {
        toast.error(t(serverErrorKey(e, "setting.account-binding-section.wechat-bind-failed")));
      }
      navigate(record.returnUrl || "/setting", { replace: true });
    })();
  });
  return (
    <div className="flex min-h-screen items-center justify-center gap-3 text-sm text-muted-foreground" data-testid="wechat-bind-callback">
      <Spinner />
      <span>Binding WeChat...</span>
    </div>
  );
}

export function WeChatMPBind() {
  const { t } = useTranslation();
  const [failed, setFailed] = useState(false);
  useOnce(() => {
    createOAuthState(0)
      .then(({ state }) => window.location.replace(buildMpAuthorizeUrl(state)))
      .catch(() => setFailed(true));
  });
  return (
    <div className="flex min-h-screen items-center justify-center p-6 text-center text-sm text-muted-foreground" data-testid="wechat-mp-bind">
      {failed ? t("setting.account-binding-section.wechat-mp-redirect-failed") : t("setting.account-binding-section.wechat-mp-redirecting")}
    </div>
  );
}

export function WeChatMPBindCallback() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<"binding" | "done" | "failed">("binding");
  useOnce(() => {
    const code = query().get("code");
    const state = query().get("state");
    if (!code || !state || !consumeOAuthState(state)) return setStatus("failed");
    authServiceClient
      .bindWechat({ code, idpId: 0, redirectUri: "", codeVerifier: "", client: SignInRequest_WechatCredentials_Client.MP })
      .then(
        () => setStatus("done"),
        (e) => {
          toast.error(t(serverErrorKey(e, "setting.account-binding-section.wechat-bind-failed")));
          setStatus("failed");
        },
      );
  });
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-2 p-6 text-center text-sm" data-testid="wechat-mp-bind-callback" data-status={status}>
      {status === "binding" && <span className="text-muted-foreground">{t("setting.account-binding-section.wechat-mp-binding")}</span>}
      {status === "done" && (
        <>
          <span className="text-foreground">{t("setting.account-binding-section.wechat-mp-bind-success")}</span>
          <span className="text-muted-foreground">{t("setting.account-binding-section.wechat-mp-bind-success-hint")}</span>
        </>
      )}
      {status === "failed" && <span className="text-destructive">{t("setting.account-binding-section.wechat-mp-bind-failed")}</span>}
    </div>
  );
}
