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

export { tokenizeHashtags } from "../format";
export { findTaskMetaSpans, setTaskCheckedAtLine } from "../tasks";
export { recognizePlatformVideo } from "../render/videoHosts";
