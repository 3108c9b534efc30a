// The administrators' calls: instance settings, users, providers, the AI service's settings, the usage
// statistics and system notifications. The server checks the role of every one of them.
import {
  InstanceSetting_StorageSetting_StorageType,
  type InstanceSetting_GeneralSetting,
  type InstanceSetting_MemoRelatedSetting,
  type InstanceSetting_StorageSetting,
} from "@quorvale/proto";
import { identityProviderServiceClient } from "../../api/services/identityProvider";
import { instanceServiceClient } from "../../api/services/instance";
import { userServiceClient } from "../../api/services/user";
import { errorMessageOf } from "../../api/errors";
import { attachmentEnv as env } from "../../attachments";
import { toast } from "../../frame/toast";
import type { StorageDraft } from "./rules";

export async function getGeneral(): Promise<InstanceSetting_GeneralSetting> {
  const s = await instanceServiceClient.getInstanceSetting({ name: "instance/settings/GENERAL" });
  if (s.value.case !== "generalSetting") throw new Error("unexpected setting");
  return s.value.value;
}

export async function setGeneral(value: InstanceSetting_GeneralSetting): Promise<void> {
  await instanceServiceClient.updateInstanceSetting({ setting: { name: "instance/settings/GENERAL", value: { case: "generalSetting", value } } });
}

export async function getMemoRelated(): Promise<InstanceSetting_MemoRelatedSetting> {
  const s = await instanceServiceClient.getInstanceSetting({ name: "instance/settings/MEMO_RELATED" });
  if (s.value.case !== "memoRelatedSetting") throw new Error("unexpected setting");
  return s.value.value;
}

export async function setMemoRelated(value: InstanceSetting_MemoRelatedSetting): Promise<void> {
  await instanceServiceClient.updateInstanceSetting({ setting: { name: "instance/settings/MEMO_RELATED", value: { case: "memoRelatedSetting", value } } });
}

const TYPES = { DATABASE: InstanceSetting_StorageSetting_StorageType.DATABASE, LOCAL: InstanceSetting_StorageSetting_StorageType.LOCAL, S3: InstanceSetting_StorageSetting_StorageType.S3 };

export function storageDraftOf(s: InstanceSetting_StorageSetting): StorageDraft {
  const type = (Object.keys(TYPES) as (keyof typeof TYPES)[]).find((k) => TYPES[k] === s.storageType) ?? "DATABASE";
  const c = s.s3Config;
  return {
    type,
    uploadLimitMb: Number(s.uploadSizeLimitMb),
    template: s.filepathTemplate,
    s3: { accessKeyId: c?.accessKeyId ?? "", accessKeySecret: c?.accessKeySecret ?? "", endpoint: c?.endpoint ?? "", region: c?.region ?? "", bucket: c?.bucket ?? "", usePathStyle: c?.usePathStyle ?? false },
  };
}

export async function getStorage(): Promise<StorageDraft> {
  const s = await instanceServiceClient.getInstanceSetting({ name: "instance/settings/STORAGE" });
  if (s.value.case !== "storageSetting") throw new Error("unexpected setting");
  return storageDraftOf(s.value.value);
}

export async function setStorage(d: StorageDraft): Promise<void> {
  await instanceServiceClient.updateInstanceSetting({
    setting: {
      name: "instance/settings/STORAGE",
      value: {
        case: "storageSetting",
        value: { storageType: TYPES[d.type], uploadSizeLimitMb: BigInt(d.uploadLimitMb), filepathTemplate: d.template, s3Config: d.type === "S3" ? d.s3 : undefined },
      },
    },
  });
}

export const users = {
  list: () => userServiceClient.listUsers({}),
  create: (username: string, password: string, role: string) => userServiceClient.createUser({ user: { username, password, role: role === "ADMIN" ? 2 : 3 } }),
  update: (name: string, fields: { username?: string; password?: string; role?: string }) => {
    const paths = Object.keys(fields);
    return userServiceClient.updateUser({
      user: { name, username: fields.username ?? "", password: fields.password ?? "", role: fields.role === undefined ? 0 : fields.role === "ADMIN" ? 2 : 3 },
      updateMask: { paths },
    });
  },
  setState: (name: string, archived: boolean) => userServiceClient.updateUser({ user: { name, state: archived ? 2 : 1 }, updateMask: { paths: ["state"] } }),
  remove: (name: string) => userServiceClient.deleteUser({ name }),
};

export const idps = {
  list: () => identityProviderServiceClient.listIdentityProviders({}),
  client: identityProviderServiceClient,
};

export const sendSystemNotification = (title: string, content: string, link: string) => userServiceClient.createSystemNotification({ title, content, link });

async function plain<T>(method: string, path: string, body?: unknown): Promise<T> {
  const res = await env.fetchWithAuth(`${env.apiBaseUrl()}${path}`, {
    method,
    headers: body === undefined ? undefined : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let parsed: unknown = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = null;
  }
  if (!res.ok) throw new Error((parsed as { message?: string } | null)?.message || text || `HTTP ${res.status}`);
  return parsed as T;
}

export interface AiSettings {
  baseUrl: string;
  apiKey: string;
  model: string;
  modelFast: string;
  visionModel: string;
  timeout: number;
  systemPrompt: string;
  rateLimit: number;
  enabled: boolean;
}

export interface ConnectionResult {
  success: boolean;
  message: string;
  responseTime?: number;
  modelInfo?: { name: string; version: string; contextLength: number };
  errorCode?: string;
  details?: string;
}

export const ai = {
  get: () => plain<AiSettings>("GET", "/api/v1/ai/settings"),
  save: (s: AiSettings) => plain<AiSettings>("PATCH", "/api/v1/ai/settings", s),
  test: (s: Pick<AiSettings, "baseUrl" | "apiKey" | "model" | "timeout">) => plain<ConnectionResult>("POST", "/api/v1/ai/test-connection", s),
};

export interface OpsStats {
  memosTotal: number;
  summary: { key: string; value: number }[];
  users: {
    id: number;
    username: string;
    signupTime: number;
    memos: number;
    outputDays: number;
    lastOutputTime: number | null;
    silentDays: number | null;
    status: "never" | "tried" | "returned";
    lastActiveTime: number | null;
    topFeatures: { module: string; count: number }[];
  }[];
  daily: { date: string; active: number; writers: number; importersOnly: number; signups: number; memos: number; importedMemos: number }[];
}

export function fetchOpsStats(excluded: number[]): Promise<OpsStats> {
  const tz = Intl.DateTimeFormat().resolvedOptions().timeZone;
  const q = new URLSearchParams({ tz, exclude: excluded.join(",") });
  return plain<OpsStats>("GET", `/api/v1/admin/ops-stats?${q.toString()}`);
}

/** An error toast with its context; the caller keeps the local copy. */
export function failed(context: string, e: unknown, fallback?: string): void {
  toast.error(`${context}: ${errorMessageOf(e, fallback)}`);
}
