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

// The uploader and the local attachment rows load with the first save that carries files.
const fileTransfer: FileTransfer = {
  upload: async (files) => (await import("../../attachments")).uploadFiles(files),
  stage: async (memoName, files) => (await import("../../attachments")).stageAttachmentsOffline(memoName, files),
  keep: async (memoName, names) => (await import("../../attachments")).applyMemoAttachmentSet(memoName, names),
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
  files: fileTransfer,
  now: () => new Date(),
  warn: (...args) => env.warn(...args),
};

export const memoService = createMemoService(defaultSaveDeps);
