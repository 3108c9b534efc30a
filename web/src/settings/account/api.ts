// The account section's server calls.
import { authServiceClient } from "../../api/services/auth";
import { userServiceClient } from "../../api/services/user";
import { sessionBackend } from "../../api/session";
import type { User } from "../../api/session/types";

export interface Bindings {
  phone: string;
  wechatBound: boolean;
  wechatNickname: string;
  wechatAvatarUrl: string;
}

export async function loadBindings(): Promise<Bindings> {
  const b = await authServiceClient.getCurrentUserBindings({});
  return { phone: b.phone, wechatBound: b.wechatBound, wechatNickname: b.wechatNickname, wechatAvatarUrl: b.wechatAvatarUrl };
}

/** An empty phone sends the code to the bound one. */
export async function sendSmsCode(phone: string): Promise<void> {
  await authServiceClient.sendSmsCode({ phone });
}

export async function bindPhone(phone: string, code: string): Promise<void> {
  await authServiceClient.bindPhone({ phone, code });
}

export async function requestAccountDeletion(smsCode: string): Promise<{ purgeAt?: Date }> {
  const info = await userServiceClient.requestAccountDeletion({ smsCode });
  const seconds = info.purgeAt ? Number(info.purgeAt.seconds) : 0;
  return { purgeAt: seconds > 0 ? new Date(seconds * 1000) : undefined };
}

export function updateUser(user: User, mask: string[]): Promise<User> {
  return sessionBackend().updateUser(user, mask);
}
