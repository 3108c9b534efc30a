// The outside sign-in methods as the root hands them to the sign-in page, and the WeChat binding dialog as
// it hands it to the settings' account section; their code loads on first use.
import { createElement, lazy, Suspense } from "react";
import type { WechatBindingDialogProps } from "../settings/account/wechatHook";
import type { AppleFlow, WechatFlow, WechatPanelProps } from "./flows";
import { appleSignInMode } from "./apple/apple";

const LazyPanel = lazy(() => import("./wechat/flow").then((m) => ({ default: m.wechatSignInFlow.Panel })));
const LazyBindDialog = lazy(() => import("./wechat/BindWechatDialog").then((m) => ({ default: m.BindWechatDialog })));

export function signInFlowsOfThisBuild(): { wechat: WechatFlow; apple: AppleFlow } {
  return {
    wechat: {
      start: async (provider) => (await import("./wechat/flow")).wechatSignInFlow.start(provider),
      Panel: (props: WechatPanelProps) => createElement(Suspense, { fallback: null }, createElement(LazyPanel, props)),
    },
    apple: {
      mode: (clientId) => appleSignInMode(clientId),
      signIn: async (clientId, deps) => (await import("./apple/flow")).signInWithApple(clientId, deps),
    },
  };
}

/** The account section's WeChat row opens this: the binding dialog, in its own chunk. */
export function WechatBindingDialogOfThisBuild(props: WechatBindingDialogProps) {
  return createElement(
    Suspense,
    { fallback: null },
    createElement(LazyBindDialog, {
      open: props.open,
      onOpenChange: (open: boolean) => {
        if (!open) props.onClose();
      },
      wechatBound: props.bound,
      wechatNickname: props.nickname,
      wechatAvatarUrl: props.avatarUrl,
      onSuccess: props.onChanged,
    }),
  );
}
