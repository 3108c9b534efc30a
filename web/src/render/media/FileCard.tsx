// The inline file card and the document preview of text, Markdown and HTML files.

import { useCallback, useEffect, useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import type { Attachment } from "@quorvale/proto";
import { fetchWithAuth, toFileUrl } from "../../api";
import { downloadFeedback, downloadWithAuth } from "../../memo/download";
import { useToast } from "../../memo/toast";
import { reportError } from "../../frame/errors";
import { localOriginalUrl, loadAttachmentOriginal, attachmentEnv } from "../../attachments";
import { fileAddressOf } from "./sources";
import { documentKind, fileSizeText, type DocumentKind } from "./text";
import "./media.css";

const PREVIEW_TIMEOUT_MS = 12_000;

/** The memo content component, handed in by its users (it draws file cards itself). */
export type PreviewContent = ComponentType<{ content: string; frontmatterSource?: boolean }>;

export function FileCard({ attachment, compact, Content }: { attachment?: Attachment; compact?: boolean; Content: PreviewContent }) {
  const { t } = useTranslation();
  const toast = useToast();
  const [previewing, setPreviewing] = useState(false);
  if (!attachment) return <div className="qv-file-card qv-media-unavailable">{t("memo.file-unavailable")}</div>;
  const kind = documentKind(attachment.type, attachment.filename);
  const download = async () => {
    try {
      downloadFeedback(await downloadWithAuth(fileAddressOf(attachment), attachment.filename), t, toast.success);
    } catch (e) {
      console.error("download failed", e);
      toast.error(t("message.download-failed"));
    }
  };
  const activate = () => (kind ? setPreviewing(true) : void download());
  const meta = [attachment.type, fileSizeText(Number(attachment.size))].filter(Boolean).join(" · ");
  return (
    <>
      <div
        className="qv-file-card"
        data-file-name={attachment.name}
        data-previewable={kind ? "true" : "false"}
        role={compact ? "button" : undefined}
        tabIndex={compact ? 0 : undefined}
        onClick={activate}
        onKeyDown={
          compact
            ? (e) => {
                if (e.key === "Enter" || e.key === " ") {
                  e.preventDefault();
                  activate();
                }
              }
            : undefined
        }
      >
        <span aria-hidden="true">📄</span>
        <span className="min-w-0 flex-1">
          <span className="qv-media-title block">{attachment.filename}</span>
          <span className="qv-file-meta">{meta}</span>
        </span>
        {kind && (
          <button type="button" aria-label={t("memo.file-preview")} onClick={(e) => (e.stopPropagation(), setPreviewing(true))}>
            👁
          </button>
        )}
        {!compact && (
          <button type="button" aria-label={t("memo.file-download")} onClick={(e) => (e.stopPropagation(), void download())}>
            ⤓
          </button>
        )}
      </div>
      {previewing && kind && <DocumentPreview attachment={attachment} kind={kind} Content={Content} onClose={() => setPreviewing(false)} />}
    </>
  );
}

type Load = { state: "loading" } | { state: "error" } | { state: "ready"; text: string };

export function DocumentPreview({ attachment, kind, Content, onClose }: { attachment: Attachment; kind: DocumentKind; Content: PreviewContent; onClose: () => void }) {
  const { t } = useTranslation();
  const toast = useToast();
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [round, setRound] = useState(0);
  const retry = useCallback(() => setRound((r) => r + 1), []);

  useEffect(() => {
    let live = true;
    setLoad({ state: "loading" });
    const address = fileAddressOf(attachment);
    let timer: ReturnType<typeof setTimeout> | undefined;
    (async () => {
      // the media cache's copy when it has one; otherwise an authorised fetch, which may time out
      let blob: string | undefined;
      if (attachmentEnv.isShell()) {
        blob = await localOriginalUrl(attachment.name, attachment.type);
        blob ??= (await loadAttachmentOriginal(attachment.name, address, attachment.filename, attachment.type)).url;
      }
      if (!blob) timer = setTimeout(() => live && setLoad((l) => (l.state === "loading" ? { state: "error" } : l)), PREVIEW_TIMEOUT_MS);
      const res = blob ? await fetch(blob) : await fetchWithAuth(toFileUrl(address));
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      return res.text();
    })().then(
      (text) => live && setLoad({ state: "ready", text }),
      () => live && setLoad({ state: "error" }),
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [attachment, round]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const download = async () => {
    try {
      downloadFeedback(await downloadWithAuth(fileAddressOf(attachment), attachment.filename), t, toast.success);
    } catch (e) {
      reportError("Download attachment", e, "attachment.download-failed");
    }
  };

  return (
    <div className="qv-doc-preview-backdrop" onClick={onClose}>
      <div role="dialog" aria-modal="true" aria-label={attachment.filename} className="qv-doc-preview" onClick={(e) => e.stopPropagation()}>
        <header>
          <span aria-hidden="true">📄</span>
          <span className="qv-media-title font-medium">{attachment.filename}</span>
          <span className="qv-file-meta">{fileSizeText(Number(attachment.size))}</span>
          <button type="button" onClick={() => void download()}>
            {t("attachment.download")}
          </button>
          <button type="button" onClick={onClose}>
            {t("common.close")}
          </button>
        </header>
        <div className="qv-doc-preview-body" data-preview-kind={kind} data-preview-state={load.state}>
          {load.state === "loading" && <span className="qv-file-meta">{t("attachment.loading")}</span>}
          {load.state === "error" && (
            <div className="flex flex-col items-start gap-2">
              <span>{t("attachment.preview-load-failed")}</span>
              <button type="button" onClick={retry}>
                {t("common.retry")}
              </button>
            </div>
          )}
          {load.state === "ready" && kind === "text" && <pre>{load.text}</pre>}
          {load.state === "ready" && kind === "html" && <iframe title={attachment.filename} sandbox="allow-scripts" srcDoc={load.text} />}
          {load.state === "ready" && kind === "markdown" && (
<Content content={load.text} frontmatterSource />
          )}
        </div>
      </div>
    </div>
  );
}
