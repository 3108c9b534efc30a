// The memo card: header (time, counters, badges), rendered body, attachment tray; opening, pinning and
// selection hooks. Reads and writes go through the store's memo queries and mutations.

import { lazy, memo as reactMemo, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Attachment, Memo } from "@quorvale/proto";
import { MemoRelation_Type, State, Visibility } from "@quorvale/proto";
import { useUpdateMemo } from "./queries";
import { MemoContent } from "../render/MemoContent";
import { ReadingSourceCard } from "../reading/ReadingSourceCard";
import { showsReadingCard } from "../reading/cards";
import { MemoViewContext } from "../render/context";
import { referencedAttachmentNames } from "../format";
import { AttachmentThumbnail, attachmentCategory, type PreviewItem } from "./ImagePreview";
import { MemoContextMenu } from "./MemoContextMenu";
import { MemoActionMenu } from "./actions/MemoActionMenu";
import { Reactions } from "./Reactions";
import { LinkCardRowView, MemoDigestView } from "./MemoRows";
import { isCompactLinkCard } from "./digest";
import { ClipArticleHeader, clipMediaOf, useClipArticle } from "../clip/ClipHeader";
import { usePane } from "./paneContext";
import { clipVoiceNoteModel, voiceNoteModel } from "../voice/voiceNote";
import { unavailableClipImages } from "../clip/unavailableMedia";
import { VoiceMemoBody } from "../voice/views/VoiceMemoBody";
import { clipGenerators, useEnclosingVoiceAiTools, VoiceAiEntry, VoiceAiToolsProvider, type VoiceAiOptions } from "../voice/ai/VoiceAiTools";
import { VoiceNotePage } from "../voice/views/VoiceNotePage";
import { useDeleteRecording } from "../voice/views/useDeleteRecording";
import { VoiceAiActionsContext } from "../voice/summary/VoiceSummaryCard";
import type { VoiceNoteModel } from "../voice/voiceNote";

// The editor is large: it loads when a card is first edited.
const MemoComposer = lazy(() => import("../composer/MemoComposer").then((m) => ({ default: m.MemoComposer })));

const WIDE = 768;

export interface CardUser {
  name: string;
  admin?: boolean;
}

export interface MemoViewProps {
  memo: Memo;
  currentUser?: CardUser;
  className?: string;
  parentPage?: string;
  showVisibility?: boolean;
  showPinned?: boolean;
  timeSource?: "displayTime" | "updateTime" | "createTime";
  compact?: boolean;
  /** Folding on (the user's fold preference). */
  fold?: boolean;
  highlightQuery?: string;
  showNsfwContent?: boolean;
  fullTextSurface?: boolean;
  /** Editing offered (default on); read-only memos are never edited. */
  editable?: boolean;
  /** Takes over editing (a pane or page of the host's); without it the card edits in place. */
  onEdit?: (memo: Memo) => void;
  /** Called with the saved memo's name when in-place editing is confirmed. */
  onEdited?: (name: string) => void;
  onOpen?: (memo: Memo) => void;
  onPreview?: (items: PreviewItem[], index: number) => void;
  /** The instance's reaction types for the reaction picker. */
  reactionTypes?: string[];
  /** The card sits on the archive page (its menu can delete archived memos). */
  archivePage?: boolean;
  selecting?: boolean;
  selected?: boolean;
  onToggleSelect?: (name: string) => void;
  /** A card-only link memo collapses to one row unless this is false. */
  collapseLinkCard?: boolean;
  /** "row": the list-pane row showing the digest instead of the content. */
  layout?: "card" | "row";
  /** The row is the pane's current memo. */
  paneSelected?: boolean;
  /** Footnotes open in a sheet on narrow screens (the detail page). */
  footnoteSheet?: boolean;
  /** Editing starts whenever this grows (a request of the page or pane around the card). */
  editTick?: number;
  /** Where the caret starts in the editor a raised tick opens. */
  editCaret?: number;
  /** The editor a raised tick opens starts recording a spoken command at once. */
  editVoice?: boolean;
  /** Called when in-place editing ends, saved or not. */
  onEditEnd?: () => void;
  /** The card is the memo's own page (its menu leaves the page when the memo goes to the bin). */
  memoPage?: boolean;
  /** Where the memo's page was opened from. */
  from?: string;
}

const FOCUSABLE_CARD = "[data-memo-name][tabindex]";

/** j/k and the arrows move to the next or previous card of the page; answers the card focused. */
function focusSibling(from: HTMLElement, step: 1 | -1): HTMLElement | null {
  const cards = Array.from(document.querySelectorAll<HTMLElement>(FOCUSABLE_CARD));
  const next = cards[cards.indexOf(from) + step];
  if (!next) {
    from.scrollIntoView({ block: step > 0 ? "end" : "start" });
    return null;
  }
  next.focus();
  return next;
}

/** The signed-in user as cards need it; administrators by role name or number. */
export function cardUserOf(u: { name: string; role?: unknown } | undefined): { name: string; admin: boolean } | undefined {
  if (!u) return undefined;
  const role = String(u.role ?? "");
  return { name: u.name, admin: role.toUpperCase() === "ADMIN" || role === "2" };
}

/** Read-only unless the current user wrote it or is an administrator. */
export function isReadonlyFor(memo: Memo, user?: CardUser): boolean {
  if (!user) return true;
  return memo.creator !== user.name && !user.admin;
}

export const isNsfw = (memo: Memo) => memo.tags.includes("NSFW");

export function backlinkCount(memo: Memo): number {
  const sources = new Set<string>();
  for (const r of memo.relations) {
    if (r.type === MemoRelation_Type.REFERENCE && r.relatedMemo?.name === memo.name && r.memo?.name && r.memo.name !== memo.name) sources.add(r.memo.name);
  }
  return sources.size;
}

export function commentCount(memo: Memo): number {
  return memo.relations.filter((r) => r.type === MemoRelation_Type.COMMENT && r.relatedMemo?.name === memo.name).length;
}

function sameDay(a: Date, b: Date) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// Date formatters are costly to build; one set per language serves every card.
const formatters = new Map<string, { time: Intl.DateTimeFormat; date: Intl.DateTimeFormat; full: Intl.DateTimeFormat }>();
function formattersFor(language: string) {
  let f = formatters.get(language);
  if (!f) {
    f = {
      time: new Intl.DateTimeFormat(language, { hour: "2-digit", minute: "2-digit" }),
      date: new Intl.DateTimeFormat(language),
      full: new Intl.DateTimeFormat(language, { dateStyle: "medium", timeStyle: "medium" }),
    };
    formatters.set(language, f);
  }
  return f;
}

function CardTime({ memo, source }: { memo: Memo; source: NonNullable<MemoViewProps["timeSource"]> }) {
  const { t, i18n } = useTranslation();
  const ts = memo[source] ?? memo.createTime;
  if (!ts) return null;
  const d = new Date(Number(ts.seconds) * 1000);
  const f = formattersFor(i18n.language || "en");
  const time = f.time.format(d);
  const label = sameDay(d, new Date()) ? `${t("common.today")} ${time}` : `${f.date.format(d)} ${time}`;
  return (
    <time className="memo-card-time text-xs opacity-60" dateTime={d.toISOString()} title={f.full.format(d)}>
      {label}
    </time>
  );
}

/** Attachments not already drawn inline by a marker. */
export function trayAttachments(memo: Memo): Attachment[] {
  const inline = new Set(referencedAttachmentNames(memo.content));
  return memo.attachments.filter((a) => !inline.has(a.name));
}

function AttachmentTray({ memo, onPreview, shown }: { memo: Memo; onPreview?: MemoViewProps["onPreview"]; shown?: string }) {
  const { t } = useTranslation();
  const list = trayAttachments(memo).filter((a) => a.name !== shown);
  if (list.length === 0) return null;
  const images = list.filter((a) => attachmentCategory(a.type) === "image");
  const videos = list.filter((a) => attachmentCategory(a.type) === "video");
  const audio = list.filter((a) => attachmentCategory(a.type) === "audio");
  const docs = list.filter((a) => !["image", "video", "audio"].includes(attachmentCategory(a.type)));
  const previewItems = images.map((a) => ({ url: `/file/${a.name}/${encodeURIComponent(a.filename)}`, attachment: a }));
  return (
    <div className="memo-attachment-tray mt-2 flex flex-col gap-1" data-attachments-block="">
      {images.length > 0 && (
        <div className="flex gap-1">
          {images.slice(0, 4).map((a, i) => (
            <div key={a.name} className="relative w-20">
              <AttachmentThumbnail attachment={a} className="w-full overflow-hidden rounded" onPreview={() => onPreview?.(previewItems, i)} />
              {i === 3 && images.length > 4 && (
                <span className="absolute inset-0 flex items-center justify-center rounded bg-black/50 text-white">+{images.length - 4}</span>
              )}
            </div>
          ))}
        </div>
      )}
      {videos.length > 0 && <div className="text-xs opacity-70">{t("memo.videos", { count: videos.length })}</div>}
      {audio.length > 0 && <div className="text-xs opacity-70">{t("memo.audio", { count: audio.length })}</div>}
      {docs.map((a) => (
        <div key={a.name} className="flex items-center gap-2 text-xs">
          <AttachmentThumbnail attachment={a} className="w-6" />
          <span title={`Download ${a.filename}`}>{a.filename}</span>
        </div>
      ))}
    </div>
  );
}

/**
 * The voice note of the full views, on the AI tools of the card around it; its writer may delete the
 * recording. A clipped article's transcript page is the article's text.
 */
function FullVoiceNote(p: { memo: Memo; model: VoiceNoteModel<Attachment>; onEdit: () => void; canDelete: boolean; article?: ReactNode }) {
  const tools = useEnclosingVoiceAiTools();
  const remove = useDeleteRecording(p.memo.name, p.model.attachment.name);
  return tools ? (
    <VoiceNotePage
      memo={p.memo}
      model={p.model}
      tools={tools}
      onEditTranscript={p.onEdit}
      onDeleteRecording={p.canDelete ? () => void remove() : undefined}
      article={p.article}
    />
  ) : null;
}

/** The summary card's regenerate button runs the memo's summary again. */
function SummaryActions({ memo, children }: { memo: Memo; children: ReactNode }) {
  const tools = useEnclosingVoiceAiTools();
  const value = useMemo(
    () =>
      tools
        ? { regenerateSummary: () => tools.openSummary(memo, true), regenerating: tools.summary.memo?.name === memo.name && tools.summary.status === "loading" && tools.summary.open }
        : null,
    [tools, memo],
  );
  return <VoiceAiActionsContext.Provider value={value}>{children}</VoiceAiActionsContext.Provider>;
}

// Its own component: a card holds no memo mutation of its own while it is not pinned (cards mount by the
// dozen as a list scrolls).
function UnpinButton({ name, readonly }: { name: string; readonly: boolean }) {
  const { t } = useTranslation();
  const update = useUpdateMemo();
  return (
    <button type="button" className="memo-card-pin" title={t("common.unpin")} disabled={readonly} onClick={() => update.mutate({ update: { name, pinned: false }, updateMask: ["pinned"] })}>
      📌
    </button>
  );
}

function MemoViewImpl(props: MemoViewProps) {
  const { t } = useTranslation();
  const { memo } = props;
  const pane = usePane();
  const inList = pane?.scope === "list";
  const inPane = pane?.scope === "object";
  const layout = props.layout ?? (inList ? "row" : "card");
  const paneSelected = props.paneSelected ?? (inList && pane?.paneMemoName === memo.name);
  const readonly = isReadonlyFor(memo, props.currentUser);
  const [revealed, setRevealed] = useState(!!props.showNsfwContent);
  const nsfw = isNsfw(memo);
  const hidden = nsfw && !revealed;
  const press = useRef<{ t: number } | null>(null);
  const lastActivation = useRef(0);
  const ignoreClicksUntil = useRef(0);
  const [editing, setEditing] = useState(false);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const closeMenu = useCallback(() => setMenuAt(null), []);
  const ctx = useMemo(() => ({ memo, readonly, openMemo: props.onOpen ? () => props.onOpen!(memo) : undefined }), [memo, readonly, props.onOpen]);
  const backlinks = backlinkCount(memo);
  const comments = commentCount(memo);
  const uid = memo.name.replace(/^memos\//, "");
  const empty = memo.content.trim() === "" && memo.attachments.length === 0;
  // A memo made from a recording reads as its transcript paper while its text still follows the timeline.
  const voice = useMemo(() => {
    const m = memo.attachments.some((a) => a.type.toLowerCase().startsWith("audio/")) ? voiceNoteModel(memo.content, memo.attachments) : null;
    return m && (m.matches || m.alignment) ? m : null;
  }, [memo.content, memo.attachments]);
  const hasAudio = memo.attachments.some((a) => a.type.toLowerCase().startsWith("audio/"));
  const aiOptions: VoiceAiOptions | undefined = memo.linkCard?.captureKind === "article" ? { clip: clipGenerators } : undefined;

  const counts = (
    <>
      {backlinks > 0 && (
        <a className="text-xs opacity-70" href={`/${memo.name}#backlinks`}>
          {t("memo.backlinks-count", { count: backlinks })}
        </a>
      )}
      {comments > 0 && (
        <a className="text-xs opacity-70" href={`/${memo.name}#comments`}>
          {t("memo.view-comments")} {comments}
        </a>
      )}
    </>
  );

  const canEdit = props.editable !== false && !readonly && !props.selecting;
  const startEdit = () => {
    if (!canEdit || editing) return;
    if (props.onEdit) props.onEdit(memo);
    else if (inList) pane!.openInPaneEditing(memo.name);
    else if (window.innerWidth >= WIDE) setEditing(true);
    else window.dispatchEvent(new CustomEvent("open-mobile-editor", { detail: { name: memo.name, memo } }));
  };

  const activate = (e: React.MouseEvent) => {
    const target = e.target as HTMLElement;
    if (editing || e.timeStamp < ignoreClicksUntil.current) return;
    // a player (its waveform seeks) is media, not text
    if (target.closest("a,button,input,textarea,select,summary,img,video,audio,.qv-audio,[role=button],[contenteditable=true]")) return;
    if (!press.current || e.timeStamp - press.current.t > 700) return;
    if (window.getSelection()?.toString()) return;
    if (props.selecting) {
      props.onToggleSelect?.(memo.name);
      return;
    }
    if (inList) {
      pane!.openFromCard(memo.name, e.clientX, e.clientY);
      return;
    }
    if (inPane) {
      startEdit();
      return;
    }
    const now = e.timeStamp;
    if (now - lastActivation.current < 350 && canEdit) {
      lastActivation.current = 0;
      ignoreClicksUntil.current = now + 700;
      startEdit();
      return;
    }
    lastActivation.current = now;
  };

  const timeSource = props.timeSource ?? "displayTime";
  const header: ReactNode = (
    <div className="memo-card-header mb-1 flex items-center gap-2">
      <CardTime memo={memo} source={timeSource} />
      {counts}
      {memo.article && <span className="text-xs">{t("memo.type-article")}</span>}
      {memo.source === "wechat_mp" && <span className="text-xs">{t("memo.source-wechat")}</span>}
      {memo.source === "wechat_kf" && <span className="text-xs">{t("memo.source-wechat-kf")}</span>}
      {hasAudio && !readonly && !props.selecting && <VoiceAiEntry memo={memo} options={aiOptions} />}
      <span className="flex-1" />
      {props.showVisibility && memo.visibility === Visibility.PROTECTED && <span title={t("memo.visibility.protected")}>👥</span>}
      {props.showVisibility && memo.visibility === Visibility.PUBLIC && <span title={t("memo.visibility.public")}>🌐</span>}
      {props.showPinned && memo.pinned && <UnpinButton name={memo.name} readonly={readonly} />}
      {nsfw && revealed && (
        <button type="button" className="text-xs" onClick={() => setRevealed(false)}>
          {t("memo.click-to-show-nsfw-content")}
        </button>
      )}
      {props.selecting ? (
        <span className="memo-card-check" aria-hidden="true">{props.selected ? "●" : "○"}</span>
      ) : (
        <MemoActionMenu
          memo={memo}
          readonly={readonly}
          hostPage={inPane ? "pane" : props.memoPage ? "detail" : props.archivePage ? "archive" : "list"}
          isAuthor={!!props.currentUser && memo.creator === props.currentUser.name}
          editingThisMemo={editing}
          from={props.from}
          backlinks={backlinks}
          onEdit={startEdit}
          onGotoDetail={props.onOpen ? () => props.onOpen!(memo) : undefined}
        />
      )}
    </div>
  );

  // A growing tick asks for editing; a card mounted with a raised tick (the request came before the memo
  // had loaded) starts editing at once.
  const seenTick = useRef(0);
  const [voiceEdit, setVoiceEdit] = useState(false);
  useEffect(() => {
    const tick = props.editTick ?? 0;
    if (tick > seenTick.current && canEdit) {
      setEditing(true);
      setVoiceEdit(!!props.editVoice);
    }
    seenTick.current = tick;
    // the voice flag belongs to the tick that asked
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.editTick, canEdit]);
  const endEdit = () => {
    setEditing(false);
    setVoiceEdit(false);
    props.onEditEnd?.();
  };

  const onRowKey = (e: React.KeyboardEvent<HTMLElement>) => {
    if (!inList || !pane || e.target !== e.currentTarget || e.altKey || e.ctrlKey || e.metaKey) return;
    const key = e.key;
    if (key === "Enter") pane.openInPane(memo.name);
    else if (key === "e" && !e.shiftKey) {
      if (!canEdit) return;
      pane.openInPaneEditing(memo.name);
    } else if (key === "ArrowDown" || key === "j" || key === "ArrowUp" || key === "k") {
      const next = focusSibling(e.currentTarget, key === "ArrowDown" || key === "j" ? 1 : -1);
      const name = next?.getAttribute("data-memo-name");
      if (name && pane.paneMemoName) pane.openInPane(name);
    } else return;
    e.preventDefault();
  };

  const linkRow = !editing && layout !== "row" && isCompactLinkCard(memo, props.collapseLinkCard);
  // The memo detail and the object pane lift a clipped article's title and byline into a header.
  const clip = useClipArticle(props.fullTextSurface || inPane ? memo : undefined);
  const unavailableImages = useMemo(() => (clip ? unavailableClipImages(memo) : undefined), [clip, memo]);
  // A clipped article with a recording is a voice note in the full views, its transcript page the article.
  const fullVoice = props.memoPage || inPane ? (clip && hasAudio ? (voice ?? clipVoiceNoteModel(memo.content, memo.attachments)) : voice) : null;
  const row = layout === "row" && !editing;

  // The card's border sets it off; no blurred shadow: the web view paints blur in software for every card
  // a scroll exposes, which cost the list several times the frame time of plain rows.
  const card = (
    <MemoViewContext.Provider value={ctx}>
      <article
        className={[
          "memo-card relative rounded-lg bg-[var(--card,white)] p-3",
          memo.pinned ? "ring-1 ring-[var(--primary,#6366f1)]/30" : "",
          props.selected ? "memo-card-selected" : "",
          row ? "memo-list-row rounded-none border-b shadow-none" : "",
          row && paneSelected ? "border-l-2 border-l-[var(--primary,#6366f1)]" : "",
          props.className ?? "",
        ].join(" ")}
        data-memo-name={memo.name}
        data-memo-uid={uid}
        data-pane-selected={row && paneSelected ? "" : undefined}
        tabIndex={row ? 0 : undefined}
        onKeyDown={row ? onRowKey : undefined}
        onMouseDown={(e) => (press.current = { t: e.timeStamp })}
        onClick={activate}
        onDoubleClick={(e) => {
          if ((e.target as HTMLElement).closest("[data-memo-body]")) startEdit();
        }}
        onContextMenu={(e) => {
          // A text selection keeps the system menu (to copy it); the selection mode has no menu.
          if (props.selecting || window.getSelection()?.toString()) return;
          e.preventDefault();
          setMenuAt({ x: e.clientX, y: e.clientY });
        }}
      >
        {linkRow ? (
          <LinkCardRowView memo={memo} time={<CardTime memo={memo} source={timeSource} />} />
        ) : row ? (
          <MemoDigestView memo={memo} blurred={hidden} timeSource={timeSource} />
        ) : (
          header
        )}
        {linkRow || row ? null : editing ? (
          <div
            className="memo-card-editor"
            onKeyDown={(e) => {
              // Escape leaves the editor unless the editor used it (closing a popup of its own).
              if (e.key === "Escape" && !e.defaultPrevented) {
                e.preventDefault();
                endEdit();
              }
            }}
          >
            <Suspense fallback={null}>
              <MemoComposer
                memoName={memo.name}
                cacheKey={`inline-memo-editor-${memo.name}`}
                memoSnapshot={memo}
                toolbar={inPane ? "doc" : "full"}
                paneEditor={inPane}
                autoFocus
                autoStartVoiceEdit={voiceEdit}
                initialCaret={props.editCaret}
                onConfirm={(name) => {
                  endEdit();
                  props.onEdited?.(name);
                }}
                onCancel={endEdit}
              />
            </Suspense>
          </div>
        ) : (
          <div className="memo-card-body" data-memo-body="" style={hidden ? { filter: "blur(8px)", pointerEvents: "none" } : undefined}>
            {clip && <ClipArticleHeader model={clip} media={clipMediaOf(memo)} memoName={memo.name} />}
            {empty ? (
              <div className="opacity-50">{t("memo.empty-content-placeholder")}</div>
            ) : showsReadingCard(memo) ? (
              <ReadingSourceCard memo={memo} compact={props.fold !== false && (props.compact ?? true)} inList={!props.fullTextSurface} highlightQuery={props.highlightQuery} />
            ) : fullVoice ? (
              <FullVoiceNote
                memo={memo}
                model={fullVoice}
                onEdit={startEdit}
                canDelete={!readonly && props.editable !== false}
                article={
                  clip ? (
                    <MemoContent
                      content={clip.content}
                      memoName={memo.name}
                      compact={false}
                      inlineImages
                      embeds={props.fullTextSurface}
                      showProperties={props.fullTextSurface}
                      foldedTagRow
                      footnoteSheet={props.footnoteSheet}
                      highlightQuery={props.highlightQuery}
                      attachments={memo.attachments}
                      hiddenInlineAudioNames={[fullVoice.attachment.name]}
                      unavailableImageUrls={unavailableImages}
                      lazyImages
                    />
                  ) : undefined
                }
              />
            ) : voice ? (
              <VoiceMemoBody model={voice} compact={props.fold !== false && (props.compact ?? true)} />
            ) : (
              <MemoContent
                content={clip ? clip.content : memo.content}
                memoName={memo.name}
                compact={props.fold !== false && (props.compact ?? true) && !(memo.pinned && window.innerWidth >= 768)}
                inlineImages={props.fullTextSurface}
                embeds={props.fullTextSurface}
                showProperties={props.fullTextSurface}
                foldedTagRow
                footnoteSheet={props.footnoteSheet}
                highlightQuery={props.highlightQuery}
                attachments={memo.attachments}
                unavailableImageUrls={unavailableImages}
                lazyImages
              />
            )}
            <AttachmentTray memo={memo} onPreview={props.onPreview} shown={(fullVoice ?? voice)?.attachment.name} />
            <Reactions memo={memo} currentUser={props.currentUser?.name} types={props.reactionTypes} archived={memo.state === State.ARCHIVED} />
          </div>
        )}
        {hidden && !row && (
          <button type="button" className="absolute inset-0 m-auto h-10 w-fit rounded bg-black/60 px-3 text-white" onClick={() => setRevealed(true)}>
            {t("memo.click-to-show-nsfw-content")}
          </button>
        )}
        {memo.state === State.ARCHIVED && <span className="sr-only">{t("common.recycle-bin")}</span>}
        {menuAt && (
          <MemoContextMenu
            memo={memo}
            at={menuAt}
            options={{ readonly, archivePage: props.archivePage, onOpen: props.onOpen }}
            onClose={closeMenu}
          />
        )}
      </article>
    </MemoViewContext.Provider>
  );
  // The entry and the voice note of a memo with a recording share one set of AI sheets.
  return hasAudio ? (
    <VoiceAiToolsProvider options={aiOptions}>{readonly ? card : <SummaryActions memo={memo}>{card}</SummaryActions>}</VoiceAiToolsProvider>
  ) : (
    card
  );
}

export const MemoView = reactMemo(MemoViewImpl);
