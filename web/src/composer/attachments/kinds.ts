// What kind of media a file is, by its MIME type.

const MIDI = new Set(["audio/midi", "audio/mid", "audio/x-midi", "application/x-midi"]);

export type MediaKind = "picture" | "audio" | "video" | "document";

export function mediaKind(type: string): MediaKind {
  const t = type.toLowerCase();
  if (MIDI.has(t)) return "document";
  if (t.startsWith("audio/")) return "audio";
  if (t.startsWith("video/")) return "video";
  if (t.startsWith("image/")) return "picture";
  return "document";
}

export const isInlineable = (type: string) => mediaKind(type) !== "document";
