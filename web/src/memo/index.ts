// Memo views: card, lists, filters and search, view menu, image preview, thumbnails and downloads.
export { MemoView, cardUserOf, isReadonlyFor, isNsfw, backlinkCount, commentCount, trayAttachments, type MemoViewProps, type CardUser } from "./MemoView";
export { PagedMemoList, type PagedMemoListProps } from "./PagedMemoList";
export { VirtualMemoList, type VirtualMemoListHandle } from "./VirtualMemoList";
export { HomeList, ArchiveList, HomeListView, ArchiveListView, useMemoListFilter, ListRenderSettings } from "./ListPages";
export { SearchField, FilterMenu, ViewMenu, QUICK_FILTERS, chipLabel } from "./ListControls";
export * from "./filter";
export * from "./listModel";
export { downloadWithAuth, downloadFeedback, safeBaseName, type DownloadResult } from "./download";
export { ImagePreview, AttachmentThumbnail, attachmentCategory, type PreviewItem } from "./ImagePreview";
