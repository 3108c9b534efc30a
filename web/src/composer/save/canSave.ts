// Whether a composer's state may be saved now, and why not.

import { hasMeaningfulContent } from "../drafts/signature";
import type { MemoEditorState } from "../state/types";

export interface CanSaveResult {
  valid: boolean;
  reason?: string;
  reasonParams?: Record<string, unknown>;
}

export function codePointLength(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

export function canSave(state: MemoEditorState, contentLengthLimit?: number): CanSaveResult {
  if (!hasMeaningfulContent(state.content) && state.metadata.attachments.length === 0 && state.localFiles.length === 0) {
    return { valid: false, reason: "editor.enter-content-first" };
  }
  if (contentLengthLimit && contentLengthLimit > 0 && codePointLength(state.content) > contentLengthLimit) {
    return { valid: false, reason: "editor.content-too-long", reasonParams: { limit: contentLengthLimit } };
  }
  if (state.ui.isLoading.uploading) return { valid: false, reason: "editor.wait-upload" };
  if (state.ui.isLoading.saving) return { valid: false, reason: "editor.save-in-progress" };
  return { valid: true };
}
