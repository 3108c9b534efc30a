// The outside sign-in methods (WeChat, Apple) plug in here; the sign-in page shows a button for a
// method only once its flow is installed.
import type { ComponentType } from "react";
import type { AcceptSignInDeps } from "../api/session/acceptSignIn";
import type { IdentityProviderJson } from "./identityProviders";

export interface WechatPanelProps {
  request: unknown;
  onClose: () => void;
}

export interface WechatFlow {
  /** Starts the sign-in with the provider; may answer a panel request to show in place of the forms. */
  start(provider: IdentityProviderJson): Promise<unknown | null>;
  Panel: ComponentType<WechatPanelProps>;
}

export interface AppleFlow {
  /** "none" hides the button. */
  mode(clientId: string | undefined): string;
  /** Runs the whole attempt; failures are shown by the flow itself. */
  signIn(clientId: string, deps: AcceptSignInDeps): Promise<void>;
}

export const signInFlows: { wechat?: WechatFlow; apple?: AppleFlow } = {};

export function provideSignInFlows(flows: { wechat?: WechatFlow; apple?: AppleFlow }): void {
  Object.assign(signInFlows, flows);
}
