// A voice memo whose audio marker was lost from the text (an older client, an edit elsewhere) would show its
// timeline and marks without the player they belong to: the composer puts the marker back at the end, once
// per memo and attachment, so a user who deletes it again is not overruled.

import type { Attachment } from "@quorvale/proto";
import { audioMarker, markerPresent } from "../format/markers";

const restored = new Set<string>();

const isVoiceAudio = (a: Attachment) =>
  a.type.toLowerCase().startsWith("audio/") && (a.voiceTimeline.trim() !== "" || a.voiceMarks.length > 0);

/** The text with the missing audio markers of voice attachments appended, or null when nothing is missing. */
export function restoreVoiceMarkers(memoName: string, content: string, attachments: readonly Attachment[]): string | null {
  let text = content;
  for (const a of attachments) {
    const key = `${memoName}\n${a.name}`;
    if (!isVoiceAudio(a) || restored.has(key) || markerPresent(text, a)) continue;
    restored.add(key);
    text = (text === "" ? "" : `${text}\n\n`) + audioMarker(a.name);
  }
  return text === content ? null : text;
}

/** Forgets what was restored (tests). */
export function resetRestoredVoiceMarkers(): void {
  restored.clear();
}
