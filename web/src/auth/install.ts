// The outside sign-in methods as the root hands them to the sign-in page; their code loads on first use.
import { createElement, lazy, Suspense } from "react";
import type { AppleFlow, WechatFlow, WechatPanelProps } from "./flows";
import { appleSignInMode } from "./apple/apple";

const LazyPanel = lazy(() => import("./wechat/flow").then((m) => ({ default: m.wechatSignInFlow.Panel })));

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
