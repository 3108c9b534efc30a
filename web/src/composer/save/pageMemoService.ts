// The page's memo service, bound to the store's routing and the memo service client.

import {
  createLocalMemo,
  createMemoWithMirror,
  env,
  getMemoSource,
  isLocalMirrorEnabled,
  isOfflineMode,
  storeServerAttachments,
  updateMemoWithMirror,
  upsertServerMemo,
} from "../../store";
import { createMemoService, type FileTransfer, type SaveDeps } from "./savePipeline";

// Taking files in is not part of this composer yet: a save that carries files fails instead of dropping them.
const noFileTransfer: FileTransfer = {
  upload: () => Promise.reject(new Error("file uploads are not available in this composer")),
  stage: () => Promise.reject(new Error("file staging is not available in this composer")),
};

export const defaultSaveDeps: SaveDeps = {
  getMemoSource,
  createMemo: createMemoWithMirror,
  updateMemo: updateMemoWithMirror,
  createLocalMemo,
  storeAttachments: storeServerAttachments,
  async createComment(parent, comment, targetAnchor) {
    const { memoServiceClient } = await import("../../api/clients");
    return memoServiceClient.createMemoComment({ name: parent, comment, targetAnchor });
  },
  upsertServerMemo,
  isShell: isLocalMirrorEnabled,
  isOffline: isOfflineMode,
  files: noFileTransfer,
  now: () => new Date(),
  warn: (...args) => env.warn(...args),
};

export const memoService = createMemoService(defaultSaveDeps);
