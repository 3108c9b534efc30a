// Attachments: the uploader, the local attachment rows and files, the attachment phase of the sync cycle,
// and the media cache the views load attachments through.

export { attachmentEnv, configureAttachments, resetAttachmentEnv, type AttachmentEnv, type AppDataFs } from "./env";
export type { LocalFile } from "./types";
export { mimeFromFileName, numberedFileName, splitFileName, storedFileName, uniqueFileName } from "./names";
export { localAttachmentBlobUrl, readLocalAttachment, removeLocalAttachment, saveAttachmentBuffer, saveAttachmentBytes } from "./files";
export {
  applyMemoAttachmentSet,
  assignAttachmentsToMemo,
  clearAttachmentPath,
  clearVoiceMarksPending,
  dropStagedAttachment,
  findAttachmentRow,
  listLocalAttachments,
  localUniqueFilename,
  markAttachmentUploaded,
  pendingDeleteAttachments,
  setAttachmentLocalPath,
  setAttachmentPreviewPath,
  setAttachmentThumbPath,
  setVoiceMarksLocally,
  stageAttachmentsOffline,
  type PathColumn,
} from "./rows";
export {
  hasAttachmentMarkers,
  markerAttachmentNames,
  onMarkersRewritten,
  resolveMarkerNames,
  rewriteMarkerNames,
  rewriteMarkersForServer,
  type MarkerNamePair,
} from "./markers";
export { isNotFoundError, linkSyncedAttachmentsToMemo, runAttachmentPhase, type AttachmentPhaseResult } from "./phase";
export { attachVoiceTranscript, compressImageForUpload, deferTranscription, uploadFileInChunks, uploadFiles, uploadService, type UploadOptions } from "./upload";
export { fittedSize, imageForRecognition, ImageDecodeError, reencodeImage, thumbnailJpegFile } from "./image";
export {
  backoffMs,
  loadAttachmentOriginal,
  loadAttachmentThumbnail,
  localOriginalUrl,
  peekMediaUrl,
  prewarmListThumbnails,
  rememberMediaUrl,
  touchMediaUrl,
  type LoadReason,
  type LoadResult,
} from "./mediaCache";
export { useAttachmentBlobUrl } from "./useAttachmentBlobUrl";
export { attachmentFileUrl, attachmentThumbnailUrl, isImageType, thumbSizeOfUrl, type ThumbSize } from "./urls";
