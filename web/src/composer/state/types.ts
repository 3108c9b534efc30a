// The editing state of one composer session.

import { Visibility, type Attachment, type Location } from "@quorvale/proto";

export interface LocalFile {
  file: File | Blob;
  /** Object URL; the file's identity in the list. */
  previewUrl: string;
  voiceTranscript?: string;
  pendingTranscript?: boolean;
  anchorKey?: string;
}

export interface EditorMetadata {
  visibility: Visibility;
  attachments: Attachment[];
  location?: Location;
}

export interface EditorTimestamps {
  createTime?: Date;
  updateTime?: Date;
}

export interface MemoEditorState {
  content: string;
  contentVersion: number;
  metadata: EditorMetadata;
  detachedInlineAttachments: Attachment[];
  ui: {
    isLoading: { saving: boolean; uploading: boolean; loading: boolean };
    isDragging: boolean;
    isComposing: boolean;
  };
  timestamps: EditorTimestamps;
  localFiles: LocalFile[];
  base: { content: string; createTime?: Date; updateTime?: Date };
}

export function defaultEditorState(): MemoEditorState {
  return {
    content: "",
    contentVersion: 0,
    metadata: { visibility: Visibility.PRIVATE, attachments: [], location: undefined },
    detachedInlineAttachments: [],
    ui: { isLoading: { saving: false, uploading: false, loading: false }, isDragging: false, isComposing: false },
    timestamps: {},
    localFiles: [],
    base: { content: "" },
  };
}
