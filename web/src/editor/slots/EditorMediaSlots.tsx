// The renderer's players and cards in the slots the editor draws for attachment marker lines and video
// links: audio players (in editable editors with a grip and the move and seek gestures), video, video-link,
// file and platform cards. Each slot gets one portal, keyed by the slot's key.

import type { Attachment } from "@quorvale/proto";
import { useEffect, useRef, type JSX, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { MemoContent } from "../../render";
import { AudioPlayer, type AudioPlayerHandle } from "../../render/media/AudioPlayer";
import { FileCard } from "../../render/media/FileCard";
import { InlineVideo, PlatformVideo, VideoLinkCard } from "../../render/media/VideoPlayers";
import { attachAudioGestures } from "./audioGestures";
import { useEditorSlots, type Slot } from "./slots";
import { viewIn } from "./view";

export type MediaOpenItem = { kind: "platform"; url: string } | { kind: "video"; name: string };

export interface EditorMediaSlotsProps {
  /** The element around the editor. */
  host: RefObject<HTMLElement | null>;
  attachments: readonly Attachment[];
  editable: boolean;
  hiddenAudioNames?: readonly string[];
  /** Opens a video or platform video; without it an editable editor opens `openMemo` instead. */
  onOpen?: (item: MediaOpenItem) => void;
  /** Opens the memo being edited (editable editors without `onOpen`). */
  openMemo?: () => void;
  /** The address a platform card shows instead of its own (an article's address for "wechat", a mirrored copy for "file"). */
  externalUrlOverride?: string;
  /** Media read as inline content: nothing opens. */
  readAsInline?: boolean;
}

const AUDIO = ".cm-audio-slot";
const MEDIA = ".cm-video-slot, .cm-video-link-slot, .cm-file-slot, .cm-platform-video-slot";
const audioKey = (el: HTMLElement) => el.dataset.audioSlot ?? "";
const mediaKey = (el: HTMLElement) =>
  el.dataset.mediaSlot ?? (el.classList.contains("cm-platform-video-slot") ? `platform|${el.dataset.videoUrl ?? ""}|${el.dataset.videoOccurrence ?? "0"}` : "");

function AudioSlot({ slot, attachment, editable, host }: { slot: Slot; attachment?: Attachment; editable: boolean; host: RefObject<HTMLElement | null> }) {
  const { t } = useTranslation();
  const inner = useRef<HTMLDivElement>(null);
  const player = useRef<AudioPlayerHandle>(null);
  const name = slot.data.audioName ?? "";
  const occurrence = Number(slot.data.audioOccurrence ?? 0);
  useEffect(() => {
    const el = inner.current;
    if (!editable || !el) return;
    return attachAudioGestures(el, { view: () => viewIn(host.current), name, occurrence, seek: (ratio) => player.current?.seekToRatio(ratio) });
  }, [editable, name, occurrence, host, attachment]);
  if (!attachment) return <div className="qv-media-unavailable">{t("memo.audio-unavailable")}</div>;
  return (
    <div ref={inner} className={editable ? "cm-audio-slot-inner" : undefined} data-media-card="">
      {editable && (
        <button type="button" className="cm-audio-grip" aria-label={t("memo.audio-move")} title={t("memo.audio-move")}>
          <svg width="10" height="16" viewBox="0 0 10 16" aria-hidden="true">
            {[3, 8, 13].flatMap((y) => [2, 8].map((x) => <circle key={`${x}-${y}`} cx={x} cy={y} r="1.5" fill="currentColor" />))}
          </svg>
        </button>
      )}
      <AudioPlayer attachment={attachment} layout="bar" ref={player} />
    </div>
  );
}

function MediaSlot({ slot, named, props }: { slot: Slot; named: (name?: string) => Attachment | undefined; props: EditorMediaSlotsProps }) {
  const d = slot.data;
  const open = (item: MediaOpenItem) => {
    if (props.readAsInline) return undefined;
    if (props.onOpen) return () => props.onOpen!(item);
    if (!props.editable) return undefined;
    return props.openMemo;
  };
  const cls = slot.el.classList;
  let card: JSX.Element;
  if (cls.contains("cm-platform-video-slot")) {
    const url = d.videoUrl ?? "";
    const external = d.videoExternalUrl ?? "";
    const provider = d.videoProvider ?? "";
    if (provider === "file") {
      const href = props.externalUrlOverride || external || url;
      card = <VideoLinkCard href={href} title={d.videoTitle} notMirrored={!props.externalUrlOverride} />;
    } else {
      const shown = provider === "wechat" && props.externalUrlOverride ? props.externalUrlOverride : external;
      card = <PlatformVideo url={url} externalUrl={shown} title={d.videoTitle} provider={provider || undefined} />;
    }
  } else if (cls.contains("cm-video-slot")) {
    const duration = Number(d.mediaDuration ?? 0);
    card = (
      <InlineVideo
        attachment={named(d.mediaName)}
        poster={named(d.mediaPosterName)}
        durationSeconds={Number.isFinite(duration) && duration > 0 ? duration : undefined}
        onOpen={open({ kind: "video", name: d.mediaName ?? "" })}
      />
    );
  } else if (cls.contains("cm-video-link-slot")) {
    card = <VideoLinkCard href={d.videoHref ?? ""} poster={named(d.mediaPosterName)} />;
  } else {
    card = <FileCard attachment={named(d.mediaName)} compact={props.editable} Content={MemoContent} />;
  }
  return <div data-media-card="">{card}</div>;
}

export function EditorMediaSlots(props: EditorMediaSlotsProps): JSX.Element {
  const audio = useEditorSlots(props.host, AUDIO, audioKey);
  const media = useEditorSlots(props.host, MEDIA, mediaKey);
  const byName = new Map(props.attachments.map((a) => [a.name, a]));
  const named = (name?: string) => (name ? byName.get(name) : undefined);
  const hidden = new Set(props.hiddenAudioNames ?? []);
  return (
    <>
      {audio
        .filter((s) => !hidden.has(s.data.audioName ?? ""))
        .map((s) => createPortal(<AudioSlot slot={s} attachment={named(s.data.audioName)} editable={props.editable} host={props.host} />, s.el, s.key))}
      {media.map((s) => createPortal(<MediaSlot slot={s} named={named} props={props} />, s.el, s.key))}
    </>
  );
}
