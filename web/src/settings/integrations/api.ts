// The pairing service's plain calls and the user service's token and webhook calls.
import { userServiceClient } from "../../api/services/user";
import { attachmentEnv as env } from "../../attachments";
import { replyMessage, type ClipBrowser } from "./rules";

async function clip<T>(path: string, init: RequestInit = {}): Promise<T | null> {
  const res = await env.fetchWithAuth(`${env.apiBaseUrl()}/api/v1/clip-browsers${path}`, {
    ...init,
    headers: { "Content-Type": "application/json", ...(init.headers as Record<string, string> | undefined) },
  });
  if (res.status === 204) return null;
  const text = await res.text();
  if (!res.ok) throw new Error(replyMessage(res.status, text));
  return JSON.parse(text) as T;
}

export async function listBrowsers(): Promise<ClipBrowser[]> {
  return (await clip<{ browsers?: ClipBrowser[] }>(""))?.browsers ?? [];
}

export async function pairBrowser(code: string): Promise<void> {
  await clip("", { method: "POST", body: JSON.stringify({ code }) });
}

export async function revokeBrowser(id: string): Promise<void> {
  await clip(`/${encodeURIComponent(id)}`, { method: "DELETE" });
}

export const tokens = {
  list: (parent: string) => userServiceClient.listPersonalAccessTokens({ parent }),
  create: (parent: string, description: string, expiresInDays: number) => userServiceClient.createPersonalAccessToken({ parent, description, expiresInDays }),
  remove: (name: string) => userServiceClient.deletePersonalAccessToken({ name }),
};

export const webhooks = {
  list: (parent: string) => userServiceClient.listUserWebhooks({ parent }),
  create: (parent: string, displayName: string, url: string) => userServiceClient.createUserWebhook({ parent, webhook: { displayName, url } }),
  update: (name: string, displayName: string, url: string) =>
    userServiceClient.updateUserWebhook({ webhook: { name, displayName, url }, updateMask: { paths: ["display_name", "url"] } }),
  remove: (name: string) => userServiceClient.deleteUserWebhook({ name }),
};
