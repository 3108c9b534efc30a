// The memo renderer's public face. Markdown that did not come from the user (AI answers, server
// summaries, previews of files) goes through `ServerMarkdown`: the same parse, passes and sanitiser as
// memos, never raw HTML into the page.
export { MemoContent, FoldedTagRow, collectContentTags, externalAddress, type MemoContentProps } from "./MemoContent";
export { ServerMarkdown } from "./ServerMarkdown";
export { renderMemoTree, parseMemoMarkdown, memoProcessor, type PipelineOptions } from "./pipeline";
export { SANITIZE_SCHEMA, filterStyle } from "./schema";
export { anchorElementId } from "./htmlPasses";
export { findRenderedElement } from "./contentHelpers";
export { recognizePlatformVideo, videoHosts } from "./videoHosts";
export {
  MemoViewContext,
  EmbedContext,
  BlockBacklinksContext,
  RenderSettingsContext,
  useMemoViewContext,
  useRenderSettings,
  MemoDataContext,
  useMemoData,
  type MemoDataAccess,
  type MemoViewContextValue,
  type RenderSettings,
  type QuotingMemo,
} from "./context";
export { useAuthorisedUrl, loadAuthorisedBlobUrl } from "./blob";
export { MemoHoverCard, DeadLinkPopover, useDeadLinkTitle, type AnchorRect } from "./linkCards";
