export {
  applySourceMode,
  createMemoEditorState,
  editorCompartments,
  isSourceMode,
  livePreviewSet,
  memoText,
  placeholderExtension,
  spellcheckExtension,
  type LivePreviewOptions,
  type MemoEditorOptions,
} from "./state";
export {
  buildEditorUiLabels,
  DEFAULT_BLOCK_PREVIEW_LABELS,
  DEFAULT_EDITOR_LABELS,
  EDITOR_LABEL_KEYS,
  labelsSignature,
  type BlockPreviewLabels,
  type EditorUiLabels,
} from "./labels";
export {
  hiddenAudioFacet,
  lazyImagesFacet,
  lineEndingFacet,
  readerPreviewFacet,
  richFacet,
  uiLabelsFacet,
  unavailableImagesFacet,
  voiceSummaryVisibleFacet,
  wikiLinkLabelsFacet,
} from "./config";
export { blankStepLines, isBlankFolded, type BlankRunKind } from "./blank";
export {
  blankStepKeys,
  compositionTracker,
  enterCommand,
  memoEditorKeyBindings,
  memoEditorKeys,
  shiftEnterCommand,
  shiftTabCommand,
  tabCommand,
  type ImeOptions,
} from "./keys";
export { livePreviewPlugin, coveredRangesFacet, refreshLivePreview, LivePreviewPlugin } from "./preview/plugin";
export { buildLivePreview, type PassOptions, type PassResult } from "./preview/pass";
export { mediaResolverFacet, type MediaAddressResolver } from "./preview/media";
export { blockPreviews, findPreviewBlocks, renderDiagram, renderTex, isDiagramLanguage, type PreviewBlock } from "./blockPreview";
export { switchMode } from "./blockPreview";
export { tokenizeHashtags } from "./textModel";
export { writingPosture, type WritingPosture } from "./aids/posture";
export { termHighlight } from "./aids/termHighlight";
