// The attachments page: the user's files grouped by month (picture grids, document rows, audio cards),
// with a search, a category filter and the sheet of unused attachments.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import type { Attachment } from "@quorvale/proto";
import { presentError } from "../../../api";
import { toast } from "../../toast";
import { useHoverNone } from "../../hooks";
import { AttachmentThumbnail, ImagePreview, fileUrlOf, type PreviewItem } from "../../../memo/ImagePreview";
import { downloadFeedback, downloadWithAuth } from "../../../memo/download";
import { MemoContent } from "../../../render";
import { AudioPlayer } from "../../../render/media/AudioPlayer";
import { DocumentPreview } from "../../../render/media/FileCard";
import { documentKind, type DocumentKind } from "../../../render/media/text";
import { CATEGORIES, CATEGORY_LABELS, categoryOf, isUsed, shownGroups, sizeText, type Category } from "./model";
import { deleteAttachments, loadAttachmentPage } from "./source";

const showError = (text: string) => void toast.error(text);

export default function AttachmentsPage() {
  const { t, i18n } = useTranslation();
  const [items, setItems] = useState<Attachment[]>([]);
  const [token, setToken] = useState("");
  const [phase, setPhase] = useState<"loading" | "ready" | "failed">("loading");
  const [loadingMore, setLoadingMore] = useState(false);
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState<Category>("all");
  const [menuOpen, setMenuOpen] = useState(false);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [preview, setPreview] = useState<{ items: PreviewItem[]; index: number } | null>(null);
  const [doc, setDoc] = useState<{ attachment: Attachment; kind: DocumentKind } | null>(null);

  const loadFirst = useCallback(async (context: string, fallback: string) => {
    try {
      const page = await loadAttachmentPage("");
      setItems(page.attachments);
      setToken(page.nextPageToken);
      setPhase("ready");
    } catch (e) {
      presentError(e, showError, { context, fallbackMessage: fallback });
      setPhase((p) => (p === "loading" ? "failed" : p));
    }
  }, []);
  useEffect(() => void loadFirst("Failed to fetch attachments", "attachment.load-failed"), [loadFirst]);

  const loadMore = async () => {
    setLoadingMore(true);
    try {
      const page = await loadAttachmentPage(token);
      setItems((old) => [...old, ...page.attachments]);
      setToken(page.nextPageToken);
    } catch (e) {
      presentError(e, showError, { context: "Load more", fallbackMessage: "attachment.load-more-failed" });
    } finally {
      setLoadingMore(false);
    }
  };

  const unused = useMemo(() => items.filter((a) => !isUsed(a)), [items]);
  const groups = useMemo(() => shownGroups(items, search, category, i18n.language || "zh-Hans"), [items, search, category, i18n.language]);
  const images = useMemo(() => groups.flatMap((g) => g.items.filter((a) => categoryOf(a.type) === "image")), [groups]);
  const filtering = search.trim() !== "" || category !== "all";

  const openImage = (a: Attachment) =>
    setPreview({ items: images.map((x) => ({ url: fileUrlOf(x), attachment: x })), index: Math.max(0, images.findIndex((x) => x.name === a.name)) });

  return (
    <div className="flex min-h-full flex-col" data-testid="page-attachments" data-unused-count={unused.length}>
      <Header
        search={search}
        onSearch={setSearch}
        category={category}
        onCategory={setCategory}
        menuOpen={menuOpen}
        onMenu={setMenuOpen}
        unusedCount={unused.length}
        onUnused={() => {
          setMenuOpen(false);
          setSheetOpen(true);
        }}
      />
      <div className="flex-1 px-4 pb-8">
        {phase === "loading" && <p className="py-10 text-center text-sm opacity-60">加载中…</p>}
        {phase !== "loading" && groups.length === 0 && (
          <div className="py-10 text-center text-sm opacity-60" data-testid="attachments-empty">
            {filtering ? (
              <>
                <p>没有匹配的附件</p>
                {search.trim() !== "" && <p className="mt-1 text-xs">未使用附件不在搜索范围内，可点击筛选入口查看</p>}
              </>
            ) : (
              <p>暂无附件</p>
            )}
          </div>
        )}
        {groups.map((g) => (
          <section key={g.key} data-month={g.key} className="mb-4">
            <h2 className="sticky top-0 z-10 bg-[var(--color-background,#fff)] py-2 text-sm font-semibold">{g.label}</h2>
            <MonthItems items={g.items} onImage={openImage} onDoc={(attachment, kind) => setDoc({ attachment, kind })} />
          </section>
        ))}
        {phase === "ready" && token && (
          <div className="py-4 text-center">
            <button type="button" className="rounded-md px-4 py-1.5 text-sm hover:bg-black/5" data-testid="load-more" disabled={loadingMore} onClick={() => void loadMore()}>
              {loadingMore ? "加载中…" : "加载更多"}
            </button>
          </div>
        )}
      </div>
      {sheetOpen && (
        <UnusedSheet
          unused={unused}
          onClose={() => setSheetOpen(false)}
          onDeleted={async () => {
            await loadFirst("Refetch", "attachment.refresh-failed");
            setSheetOpen(false);
          }}
        />
      )}
      {preview && <ImagePreview open onOpenChange={(v) => !v && setPreview(null)} items={preview.items} initialIndex={preview.index} />}
      {doc && <DocumentPreview attachment={doc.attachment} kind={doc.kind} Content={MemoContent} onClose={() => setDoc(null)} />}
    </div>
  );
}

function Header(props: {
  search: string;
  onSearch: (v: string) => void;
  category: Category;
  onCategory: (c: Category) => void;
  menuOpen: boolean;
  onMenu: (v: boolean) => void;
  unusedCount: number;
  onUnused: () => void;
}) {
  const menuRef = useRef<HTMLDivElement>(null);
  const { menuOpen, onMenu } = props;
  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: MouseEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) onMenu(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [menuOpen, onMenu]);
  return (
    <header className="sticky top-0 z-20 flex items-center gap-2 bg-[var(--color-background,#fff)] px-4 py-3">
      <div className="flex w-[460px] max-w-full items-center gap-2 rounded-lg border border-black/10 px-3 py-1.5">
        {props.category !== "all" && (
          <span className="flex items-center gap-1 rounded-full bg-black/5 px-2 text-xs" data-testid="category-chip">
            {CATEGORY_LABELS[props.category]}
            <button type="button" aria-label="移除筛选" onClick={() => props.onCategory("all")}>
              ×
            </button>
          </span>
        )}
        <input
          className="min-w-0 flex-1 bg-transparent text-sm outline-none"
          placeholder="搜索文件名…"
          value={props.search}
          onChange={(e) => props.onSearch(e.target.value)}
          data-testid="attachments-search"
        />
      </div>
      <div ref={menuRef} className="relative">
        <button type="button" aria-label="打开筛选" aria-haspopup="menu" aria-expanded={menuOpen} className="rounded-md px-2 py-1 hover:bg-black/5" onClick={() => onMenu(!menuOpen)}>
          ⚲
        </button>
        {menuOpen && (
          <div role="menu" className="absolute left-0 top-full z-30 mt-1 flex min-w-44 flex-col rounded-lg bg-[var(--color-popover,#fff)] p-1 text-sm shadow-lg">
            {CATEGORIES.map((c) => (
              <button
                key={c}
                role="menuitemradio"
                aria-checked={props.category === c}
                type="button"
                className="flex justify-between rounded px-2 py-1.5 text-left hover:bg-black/5"
                onClick={() => {
                  props.onCategory(c);
                  onMenu(false);
                }}
              >
                {CATEGORY_LABELS[c]}
                {props.category === c && <span aria-hidden="true">✓</span>}
              </button>
            ))}
            <hr className="my-1 border-black/10" />
            <button role="menuitem" type="button" className="flex justify-between rounded px-2 py-1.5 text-left hover:bg-black/5" onClick={props.onUnused} data-testid="open-unused">
              未使用附件 <span className="opacity-60">{props.unusedCount}</span>
            </button>
          </div>
        )}
      </div>
    </header>
  );
}

function MonthItems({ items, onImage, onDoc }: { items: Attachment[]; onImage: (a: Attachment) => void; onDoc: (a: Attachment, kind: DocumentKind) => void }) {
  const images = items.filter((a) => categoryOf(a.type) === "image");
  const docs = items.filter((a) => categoryOf(a.type) === "doc");
  const audio = items.filter((a) => categoryOf(a.type) === "audio");
  return (
    <div className="flex flex-col gap-3">
      {images.length > 0 && (
        <div className="grid grid-cols-3 gap-2 md:grid-cols-4 lg:grid-cols-5">
          {images.map((a) => (
            <ImageTile key={a.name} attachment={a} onOpen={() => onImage(a)} />
          ))}
        </div>
      )}
      {docs.map((a) => (
        <DocumentRow key={a.name} attachment={a} onPreview={onDoc} />
      ))}
      {audio.map((a) => (
        <div key={a.name} className="rounded-lg border border-black/10 p-3" data-audio-card={a.name}>
          <div className="mb-2 flex justify-between text-sm">
            <span className="truncate">{a.filename}</span>
            <span className="opacity-60">{sizeText(Number(a.size))}</span>
          </div>
          <AudioPlayer attachment={a} layout="default" />
        </div>
      ))}
    </div>
  );
}

function ImageTile({ attachment, onOpen }: { attachment: Attachment; onOpen: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const hoverNone = useHoverNone();
  const [busy, setBusy] = useState(false);
  const download = async () => {
    setBusy(true);
    try {
      downloadFeedback(await downloadWithAuth(fileUrlOf(attachment), attachment.filename), t, (text) => void toast.success(text));
    } catch (e) {
      presentError(e, showError, { context: "Download attachment", fallbackMessage: "attachment.download-failed" });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="group relative overflow-hidden rounded-lg bg-black/5" data-image-tile={attachment.name}>
      <AttachmentThumbnail attachment={attachment} className="block w-full" onPreview={onOpen} />
      {!hoverNone && (
        <div className="absolute right-1 top-1 hidden gap-1 group-hover:flex">
          <button type="button" className="rounded bg-black/50 px-2 py-0.5 text-xs text-white" disabled={busy} onClick={() => void download()}>
            {busy ? "…" : "下载图片"}
          </button>
          {attachment.memo && (
            <button type="button" className="rounded bg-black/50 px-2 py-0.5 text-xs text-white" onClick={() => navigate(`/${attachment.memo}`)}>
              查看笔记
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function DocumentRow({ attachment, onPreview }: { attachment: Attachment; onPreview: (a: Attachment, kind: DocumentKind) => void }) {
  const { t } = useTranslation();
  const kind = documentKind(attachment.type, attachment.filename);
  const size = sizeText(Number(attachment.size));
  if (!kind) {
    return (
      <a className="flex items-center gap-2 rounded-lg border border-black/10 px-3 py-2 text-sm" href={fileUrlOf(attachment)} target="_blank" rel="noopener noreferrer" data-doc-row={attachment.name}>
        <span aria-hidden="true">📎</span>
        <span className="truncate">{attachment.filename}</span>
        <span className="ml-auto opacity-60">{size}</span>
      </a>
    );
  }
  const download = async () => {
    try {
      downloadFeedback(await downloadWithAuth(fileUrlOf(attachment), attachment.filename), t, (text) => void toast.success(text));
    } catch (e) {
      presentError(e, showError, { context: "Download attachment", fallbackMessage: "attachment.download-failed" });
    }
  };
  return (
    <div className="flex items-center gap-2 rounded-lg border border-black/10 px-3 py-2 text-sm" data-doc-row={attachment.name}>
      <button type="button" className="flex min-w-0 flex-1 items-center gap-2 text-left" onClick={() => onPreview(attachment, kind)}>
        <span aria-hidden="true">📄</span>
        <span className="min-w-0">
          <span className="block truncate">{attachment.filename}</span>
          <span className="text-xs opacity-60">{[size, t("attachment.click-to-preview")].join(" · ")}</span>
        </span>
      </button>
      <button type="button" className="rounded px-2 py-1 hover:bg-black/5" onClick={() => void download()}>
        {t("attachment.download")}
      </button>
    </div>
  );
}

function UnusedSheet({ unused, onClose, onDeleted }: { unused: Attachment[]; onClose: () => void; onDeleted: () => Promise<void> }) {
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const all = unused.length > 0 && unused.every((a) => selected.has(a.name));
  const toggle = (name: string) =>
    setSelected((old) => {
      const next = new Set(old);
      if (!next.delete(name)) next.add(name);
      return next;
    });
  const remove = async () => {
    setConfirming(false);
    setDeleting(true);
    try {
      await deleteAttachments([...selected]);
      setSelected(new Set());
      await onDeleted();
    } catch (e) {
      presentError(e, showError, { context: "Failed to delete attachments", fallbackMessage: "attachment.delete-failed" });
    } finally {
      setDeleting(false);
    }
  };
  return (
    <div className="fixed inset-0 z-50 flex items-end bg-black/40" onClick={onClose} data-testid="unused-sheet">
      <div role="dialog" aria-modal="true" aria-label="未使用附件" className="flex max-h-[70vh] w-full flex-col rounded-t-2xl bg-[var(--color-background,#fff)] p-4" onClick={(e) => e.stopPropagation()}>
        <div className="mb-3 flex items-center justify-between">
          <h2 className="font-semibold">未使用附件</h2>
          <button type="button" onClick={onClose}>
            关闭
          </button>
        </div>
        {unused.length === 0 ? (
          <p className="py-6 text-center text-sm opacity-60">没有未使用的附件</p>
        ) : (
          <>
            <ul className="flex-1 overflow-auto">
              {unused.map((a) => (
                <li key={a.name}>
                  <button
                    type="button"
                    role="checkbox"
                    aria-checked={selected.has(a.name)}
                    className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-black/5"
                    onClick={() => toggle(a.name)}
                    data-unused={a.name}
                  >
                    <span aria-hidden="true">{selected.has(a.name) ? "☑" : "☐"}</span>
                    <span className="truncate">{a.filename}</span>
                  </button>
                </li>
              ))}
            </ul>
            <div className="mt-3 flex justify-between">
              <button type="button" onClick={() => setSelected(all ? new Set() : new Set(unused.map((a) => a.name)))}>
                {all ? "取消全选" : "全选"}
              </button>
              <button type="button" className="text-red-600 disabled:opacity-40" disabled={selected.size === 0 || deleting} onClick={() => setConfirming(true)} data-testid="delete-unused">
                {"删除 "}({selected.size})
              </button>
            </div>
          </>
        )}
        {confirming && (
          <div role="alertdialog" aria-modal="true" className="mt-3 rounded-lg border border-black/10 p-3 text-sm">
            <p>{"确认删除 " + selected.size + " 个附件？此操作不可撤销。"}</p>
            <div className="mt-2 flex justify-end gap-2">
              <button type="button" onClick={() => setConfirming(false)}>
                取消
              </button>
              <button type="button" className="text-red-600" onClick={() => void remove()} data-testid="confirm-delete">
                删除
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
