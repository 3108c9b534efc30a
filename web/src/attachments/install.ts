// The attachment code's view of the page, for the composition root to hand over at start-up. The server
// clients load with their first call.

import { API_BASE_URL, CLIENT_VERSION } from "../api/config";
import { authHeaders } from "../api/session/tokens";
import { invoke } from "../platform/bridge";
import { isShellWindow, platform } from "../platform/platform";
import { loadOnce } from "../util/load";
import type { AttachmentEnv } from "./env";

const api = loadOnce(async () => ({ ...(await import("../api")), ...(await import("../api/clients")) }));
// The file service and the byte route load with the first file an attachment needs.
const fs = loadOnce(() => import("../platform/fs"));
const http = loadOnce(() => import("../platform/http"));
const inAppData = { baseDir: "AppData" as const };

export function attachmentEnvironment(): Partial<AttachmentEnv> {
  return {
    isShell: isShellWindow,
    fs: {
      read: async (path) => (await fs()).readFile(path, inAppData),
      write: async (path, bytes) => (await fs()).writeFile(path, bytes, inAppData),
      mkdir: async (path) => (await fs()).mkdir(path, { ...inAppData, recursive: true }),
      exists: async (path) => (await fs()).exists(path, inAppData),
      remove: async (path) => (await fs()).remove(path, inAppData),
    },
    invoke: (cmd, args) => invoke(cmd, args ?? {}),
    uploadChunk: async (id, bytes) => (await http()).uploadChunk(id, bytes),
    fetch: async (url, init) => (await api()).appFetch(url, init),
    fetchWithAuth: async (url, init) => (await api()).fetchWithAuth(url, init),
    apiBaseUrl: () => API_BASE_URL,
    clientPlatform: () => platform,
    clientVersion: () => CLIENT_VERSION,
    authHeaders,
    attachments: {
      createAttachment: async (req) => (await api()).attachmentServiceClient.createAttachment(req),
      listAttachments: async (req) => (await api()).attachmentServiceClient.listAttachments(req),
      updateAttachment: async (req) => (await api()).attachmentServiceClient.updateAttachment(req),
      deleteAttachment: async (req) => (await api()).attachmentServiceClient.deleteAttachment(req),
    },
    memos: {
      listMemoAttachments: async (req) => (await api()).memoServiceClient.listMemoAttachments(req),
      setMemoAttachments: async (req) => (await api()).memoServiceClient.setMemoAttachments(req),
    },
    reencode: async (file, maxSide, quality) => (await import("./image")).reencodeImage(file, maxSide, quality),
  };
}
