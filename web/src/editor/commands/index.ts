export {
  FORMAT_COMMAND_IDS,
  formatCommandForShortcut,
  runFormatCommand,
  runToolbarBold,
  selectionAsMarkdown,
  toolbarState,
  type FormatEnvironment,
  type ToolbarState,
} from "./table";
export { applyToText, inputOf, type Change, type CommandInput, type TextEdit } from "./edit";
export {
  clearBlockFormat,
  clearFormat,
  headingToggle,
  headLineOf,
  listKindOf,
  clearBlockHeads,
  listToggle,
  quoteToggle,
  type ListKind,
  type ToggleMemory,
  type ToggleMemoryCell,
} from "./block";
export {
  DEFAULT_HIGHLIGHT,
  HIGHLIGHT_COLORS,
  LAST_HIGHLIGHT_KEY,
  colorSpans,
  highlightToggle,
  lastHighlightColor,
  rememberHighlightColor,
  setColorSpan,
  TEXT_COLORS,
  toolbarBold,
  wrapToggle,
} from "./inline";
export { fenceBlock, formatDate, insertDivider, markdownLink, wikiLink, type DateFormat } from "./insert";
export { markerPlacement, markerRenames, plainOccurrences, trailingMarkerChange } from "./markers";
