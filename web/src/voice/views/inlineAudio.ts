// Where the full voice note shows the memo's other recordings: each audio marker of the text (but the
// voice recording's own) after the transcript paragraph it follows. The paper draws the transcript without
// the marker lines, so a marker standing as a paragraph of its own does not count as one.

import { audioMarkerOfLine, isTagsOnlyLine, removeAiCacheLines, stripVoiceSummaryBlock } from "../../format";

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const FENCE_CLOSE = /^ {0,3}(`{3,}|~{3,})\s*$/;

export interface InlineAudioSlot {
  name: string;
  /** The transcript paragraphs that begin before the marker. */
  afterParagraph: number;
}

/** The other audio markers of a voice memo's text, in order, with the transcript paragraphs before each. */
export function inlineAudioSlots(content: string, voiceName: string): InlineAudioSlot[] {
  if (!content.includes("<!--audio:")) return [];
  const lines = stripVoiceSummaryBlock(removeAiCacheLines(content)).split("\n");
  const out: InlineAudioSlot[] = [];
  let paragraphs = 0;
  let open = false;
  let fence = "";
  for (const raw of lines) {
    const line = raw.replace(/\r$/, "");
    if (fence) {
      const m = FENCE_CLOSE.exec(line);
      if (m && m[1]![0] === fence[0] && m[1]!.length >= fence.length) fence = "";
      continue; // fenced lines join a paragraph, never open one
    }
    const opening = FENCE_OPEN.exec(line);
    if (opening) {
      fence = opening[1]!;
      continue;
    }
    const marker = line.includes("<!--audio:") ? audioMarkerOfLine(line) : null;
    if (marker !== null) {
      if (marker !== voiceName) out.push({ name: marker, afterParagraph: paragraphs });
      continue;
    }
    if (line.trim() === "") {
      open = false;
      continue;
    }
    if (isTagsOnlyLine(line)) continue;
    if (!open) {
      paragraphs++;
      open = true;
    }
  }
  return out;
}

/**
 * The slots placed on a paper of `count` paragraphs: index -1 before the first, else after that
 * paragraph; markers past the paper's end go after its last paragraph.
 */
export function placeInlineAudio(slots: readonly InlineAudioSlot[], count: number): Map<number, string[]> {
  const placed = new Map<number, string[]>();
  for (const s of slots) {
    const at = s.afterParagraph === 0 || count === 0 ? -1 : Math.min(s.afterParagraph, count) - 1;
    placed.set(at, [...(placed.get(at) ?? []), s.name]);
  }
  return placed;
}
