// The images of a task in the detail: thumbnails of the attachment names in its child block, each with
// preview and remove, and an add button that uploads picked pictures and appends their names.

import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQueries, useQueryClient } from "@tanstack/react-query";
import type { Attachment } from "@quorvale/proto";
import { attachmentServiceClient } from "../../api/services/attachment";
import { uploadFiles } from "../../attachments";
import { AttachmentThumbnail, ImagePreview, fileUrlOf, type PreviewItem } from "../../memo/ImagePreview";

/** An attachment's record by name: the thumbnail and file addresses need its file name and type. */
export const attachmentKey = (name: string) => ["attachment", name] as const;

export interface ImagesProps {
  names: readonly string[];
  onChange(names: string[]): void;
  /** A failed upload (the names stay as they were). */
  onUploadFailed(): void;
  /** Uploads the picked files; the page's uploader unless a test gives its own. */
  upload?: (files: File[]) => Promise<Attachment[]>;
}

const uploadPicked = (files: File[]) => uploadFiles(files.map((file) => ({ file, previewUrl: "" })));

export function DetailImages(props: ImagesProps) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<number | null>(null);
  const records = useQueries({
    queries: props.names.map((name) => ({
      queryKey: attachmentKey(name),
      queryFn: () => attachmentServiceClient.getAttachment({ name }),
      staleTime: Infinity,
      retry: 1,
    })),
  });
  const shown = props.names.map((name, i) => ({ name, attachment: records[i]?.data }));
  const previewItems: PreviewItem[] = shown.flatMap((s) => (s.attachment ? [{ url: fileUrlOf(s.attachment), attachment: s.attachment }] : []));

  const add = async (files: File[]) => {
    if (files.length === 0) return;
    setBusy(true);
    try {
      const made = await (props.upload ?? uploadPicked)(files);
      for (const a of made) client.setQueryData(attachmentKey(a.name), a);
      props.onChange([...props.names, ...made.map((a) => a.name)]);
    } catch {
      props.onUploadFailed();
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="mt-3" data-testid="todo-detail-images">
      <div className="mb-1 text-xs text-muted-foreground">{t("todo.detail.images")}</div>
      <div className="flex flex-wrap gap-2">
        {shown.map((s, i) => (
          <div key={`${s.name}-${i}`} className="relative h-16 w-16" data-testid="todo-detail-image" data-name={s.name} title={t("todo.detail.image-preview")}>
            {s.attachment ? (
              <AttachmentThumbnail
                attachment={s.attachment}
                className="h-16 w-16 overflow-hidden rounded-md bg-muted"
                onPreview={() => setPreview(previewItems.findIndex((p) => p.attachment?.name === s.name))}
              />
            ) : (
              <div className="h-16 w-16 rounded-md bg-muted" aria-label={s.name} />
            )}
            <button
              type="button"
              data-testid="todo-detail-image-remove"
              aria-label={t("todo.detail.image-remove")}
              className="absolute -right-1.5 -top-1.5 h-5 w-5 rounded-full bg-background text-xs shadow"
              onClick={() => props.onChange(props.names.filter((_, j) => j !== i))}
            >
              ✕
            </button>
          </div>
        ))}
        <button
          type="button"
          data-testid="todo-detail-image-add"
          aria-label={t("todo.detail.image-add")}
          disabled={busy}
          className="flex h-16 w-16 items-center justify-center rounded-md border border-dashed border-border text-lg text-muted-foreground disabled:opacity-50"
          onClick={() => input.current?.click()}
        >
          {busy ? "…" : "+"}
        </button>
        <input
          ref={input}
          type="file"
          accept="image/*"
          multiple
          hidden
          data-testid="todo-detail-image-input"
          onChange={(e) => {
            const files = [...(e.target.files ?? [])];
            e.target.value = "";
            void add(files);
          }}
        />
      </div>
      {preview !== null && preview >= 0 && (
        <ImagePreview open onOpenChange={(open) => !open && setPreview(null)} items={previewItems} initialIndex={preview} />
      )}
    </div>
  );
}
