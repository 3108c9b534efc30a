// The memo text model as the editor uses it.

export {
  audioMarkerOfLine,
  codeSpanRanges,
  fileMarkerOfLine,
  hasAttachmentMarker,
  imageMarkerNameOfLine,
  imageMarkerOfLine,
  isAiCacheLine,
  locateVoiceSummary,
  parseFootnotes,
  parseFrontmatter,
  parseMemoLinks,
  parseTitleLinks,
  videoFileLinkOfLine,
  videoLinkMarkerOfLine,
  videoMarkerOfLine,
} from "../format";

const HASHTAG = /(?<![\p{L}\p{N}_/&#])#([\p{L}\p{N}\p{S}\p{M}_/-]{1,100})/gu;

/**
 * Hashtag ranges of one line as the rendered memo shows them: "#" and 1 to 100 letters, digits, symbols,
 * "_", "/" or "-", not glued to a word before it ("a#b" and "##b" are not tags).
 */
export function tokenizeHashtags(line: string): { start: number; end: number }[] {
  const out: { start: number; end: number }[] = [];
  if (!line.includes("#")) return out;
  HASHTAG.lastIndex = 0;
  for (let m = HASHTAG.exec(line); m; m = HASHTAG.exec(line)) {
    // A heading mark ("# ") is not a tag; neither is "#" followed by a blank.
    out.push({ start: m.index, end: m.index + m[0].length });
  }
  return out;
}

export { findTaskMetaSpans, setTaskCheckedAtLine } from "../tasks";
export { recognizePlatformVideo } from "../render/videoHosts";
