// The views' entry to the media cache. Outside the shell, and after a failed download, the view falls back
// to the authorised loader; after "offline" or "backoff" it shows nothing until a later load succeeds.

import { useEffect, useState } from "react";
import type { Attachment } from "@quorvale/proto";
import { useAuthorisedUrl } from "../render/blob";
import { attachmentEnv as env } from "./env";
import { loadAttachmentOriginal, loadAttachmentThumbnail, peekMediaUrl, rememberMediaUrl, touchMediaUrl, type LoadReason } from "./mediaCache";
import { attachmentFileUrl, attachmentThumbnailUrl, isImageType, type ThumbSize } from "./urls";

export function useAttachmentBlobUrl(attachment: Attachment | null | undefined, options: { thumbSize?: ThumbSize } = {}): string | undefined {
  const name = attachment?.name ?? "";
  const type = attachment?.type ?? "";
  const filename = attachment?.filename ?? "";
  const bytes = Number(attachment?.size ?? 0);
  const size = options.thumbSize && isImageType(type) ? options.thumbSize : null;
  const fileUrl = attachment ? attachmentFileUrl(attachment) : "";
  const url = attachment && size ? attachmentThumbnailUrl(attachment, size) : fileUrl;
  const inShell = env.isShell();

  const [state, setState] = useState<{ value?: string; reason?: LoadReason; for: string }>(() => ({
    value: name ? (touchMediaUrl(name, size) ?? peekMediaUrl(name, size)) : undefined,
    for: "",
  }));
  const inputs = `${name}\n${filename}\n${type}\n${bytes}\n${fileUrl}\n${url}\n${size}`;

  useEffect(() => {
    if (!name || !inShell) {
      setState({ for: inputs });
      return;
    }
    const cached = touchMediaUrl(name, size);
    if (cached) {
      setState({ value: cached, reason: "ok", for: inputs });
      return;
    }
    let live = true;
    const loading = size ? loadAttachmentThumbnail(name, url, filename, type, bytes) : loadAttachmentOriginal(name, fileUrl, filename, type);
    loading.then(
      (r) => {
        if (!live) return;
        setState({ value: r.url ? rememberMediaUrl(name, size, r.url) : undefined, reason: r.reason, for: inputs });
      },
      () => live && setState({ reason: "miss", for: inputs }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inputs, inShell]);

  const fallbackWanted = !inShell || (state.for === inputs && state.reason === "miss" && !state.value);
  const fallback = useAuthorisedUrl(fallbackWanted && url ? url : undefined);
  if (state.value && (state.for === inputs || state.for === "")) return state.value;
  if (fallbackWanted) return fallback.url;
  return name ? peekMediaUrl(name, size) : undefined;
}
