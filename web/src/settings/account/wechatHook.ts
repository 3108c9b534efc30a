// Where the WeChat binding dialog plugs into the account section's WeChat row. Sign-in with third parties
// sets `wechatBinding.Dialog` from the composition root; until then the row only shows the binding.
import type { ComponentType } from "react";

export interface WechatBindingDialogProps {
  open: boolean;
  bound: boolean;
  nickname: string;
  avatarUrl: string;
  onClose(): void;
  /** Called after a successful binding or unbinding: the section reloads the bindings. */
  onChanged(): void;
}

export const wechatBinding: { Dialog?: ComponentType<WechatBindingDialogProps> } = {};

export function provideWechatBindingDialog(dialog: ComponentType<WechatBindingDialogProps>): void {
  wechatBinding.Dialog = dialog;
}
