// A file on its way to the server.

export interface LocalFile {
  file: File | Blob;
  /** Object URL made for the file; carried for the caller. */
  previewUrl: string;
  voiceTranscript?: string;
  /** The server is to transcribe the recording later. */
  pendingTranscript?: boolean;
  voiceMarks?: number[];
  voiceTimeline?: string;
  voiceDurationSeconds?: number;
  anchorKey?: string;
}
