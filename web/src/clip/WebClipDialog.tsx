// The web clip dialog: a pasted address, a preview on the first press, the save on the second. Pages
// that want the reader's sign-in are captured once in the desktop shell and sent again with their HTML;
// otherwise the link alone can be saved.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { CapturePreview, CaptureResult, Memo } from "@quorvale/proto";
import { Dialog } from "../frame/layout/Dialog";
import { toast } from "../frame/toast";
import { clipEnv } from "./env";
import type { ClipMode, ClipErrorExtra } from "./captureStream";
import { clipWarningsMessage, extractClipUrl, isValidClipAddress, UNSUPPORTED_CLIP_SITES, unsupportedClipSite } from "./clipRules";
import { useLinkClipCapture } from "./useLinkClipCapture";

export interface WebClipDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onCaptured(memo: Memo): void;
  mode?: ClipMode;
  selectionHtml?: string;
}

const EXCERPT_MAX = 280;

/** The toast of a stream error other than a sign-in request: its text key and parameters. */
export function clipErrorText(code: string, extra: ClipErrorExtra): { key: string; params?: Record<string, unknown> } {
  if (code === "content_too_long" && extra.maxRunes) return { key: "editor.clip-panel.too-long", params: { max: extra.maxRunes } };
  if (code === "page_too_large") return { key: "editor.clip-panel.too-large" };
  if (code === "capture_timeout") return { key: "editor.clip-panel.timeout" };
  if (code === "capture_in_progress") return { key: "clip-link.processing" };
  return { key: "clip-link.failed" };
}

/** The toast of a failed local capture, by the shell's code. */
export function localCaptureErrorText(code: unknown): { key: string; offerLink: boolean } {
  if (code === "login_required" || code === "verification_required") return { key: "editor.clip-panel.login-required", offerLink: true };
  if (code === "dom_timeout") return { key: "editor.clip-panel.timeout", offerLink: false };
  return { key: "clip-link.failed", offerLink: false };
}

export function WebClipDialog({ open, onOpenChange, onCaptured, mode = "page", selectionHtml }: WebClipDialogProps) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [preview, setPreview] = useState<CapturePreview | null>(null);
  const [linkOffer, setLinkOffer] = useState<string | null>(null);
  const [localBusy, setLocalBusy] = useState(false);
  const localCache = useRef<{ url: string; html: string } | null>(null);
  const localGuard = useRef<string | null>(null);
  const lastRequest = useRef<{ url: string; preview: boolean } | null>(null);
  const opening = useRef(0);
  const textRef = useRef(text);
  textRef.current = text;

  const stream = useLinkClipCapture({
    onPreview: (p) => setPreview(p),
    onResult: (memo: Memo, result: CaptureResult) => {
      setPreview(null);
      const warnings = clipWarningsMessage(result.warnings, t);
      if (warnings) toast(warnings);
      setLinkOffer(null);
      onCaptured(memo);
      onOpenChange(false);
    },
    onError: (code, extra) => {
      setPreview(null);
      if (code === "login_required") return signinNeeded();
      const { key, params } = clipErrorText(code, extra);
      toast.error(t(key, params));
    },
  });
  const busy = stream.busy || localBusy;

  const signinNeeded = () => {
    const last = lastRequest.current;
    const target = last?.url ?? textRef.current.trim();
    const offer = () => {
      toast.error(t("editor.clip-panel.login-required"));
      setLinkOffer(target);
    };
    if (!last || mode !== "page" || clipEnv.platform() !== "desktop" || !clipEnv.needsSigninCapture(target) || localGuard.current === target) return offer();
    localGuard.current = target;
    const at = opening.current;
    setLocalBusy(true);
    clipEnv.captureInShell(target).then(
      (page) => {
        if (opening.current !== at) return;
        localCache.current = { url: target, html: page.html };
        lastRequest.current = { url: target, preview: last.preview };
        setLocalBusy(false);
        void stream.capture({ url: target, mode, selectionHtml, clientHtml: page.html, preview: last.preview });
      },
      (e: unknown) => {
        if (opening.current !== at) return;
        setLocalBusy(false);
        const { key, offerLink } = localCaptureErrorText((e as { code?: unknown } | null)?.code);
        toast.error(t(key));
        if (offerLink) setLinkOffer(target);
      },
    );
  };

  useEffect(() => {
    opening.current++;
    // Cleared when closing too, so a dialog opened again never shows the last address for a frame.
    setText("");
    setPreview(null);
    setLinkOffer(null);
    setLocalBusy(false);
    localCache.current = null;
    localGuard.current = null;
    lastRequest.current = null;
    if (!open) stream.cancel();
    // Only the opening and closing matter here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // A local capture that ends after the dialog went away reports nothing either.
  useEffect(
    () => () => {
      opening.current++;
    },
    [],
  );

  const valid = isValidClipAddress(text);
  const submit = () => {
    if (busy || !valid) return;
    setLinkOffer(null);
    const url = text.trim();
    localGuard.current = null;
    const asPreview = !preview;
    lastRequest.current = { url, preview: asPreview };
    const clientHtml = localCache.current?.url === url ? localCache.current.html : undefined;
    void stream.capture({ url, mode, selectionHtml, clientHtml, preview: asPreview });
  };
  const saveLinkOnly = () => {
    if (!linkOffer || busy) return;
    const url = linkOffer;
    setLinkOffer(null);
    setPreview(null);
    lastRequest.current = { url, preview: false };
    void stream.capture({ url, mode: "link", preview: false });
  };

  const site = valid && !preview ? unsupportedClipSite(text.trim()) : undefined;
  const sites = UNSUPPORTED_CLIP_SITES.map((s) => s.label).join(t("clip-link.site-separator"));
  const excerpt = preview ? (preview.summary.trim() || preview.content.trim()).slice(0, EXCERPT_MAX) : "";
  const idleLabel = preview ? t("common.save") : t("clip-link.submit");
  const busyLabel = preview ? t("editor.saving") : t("clip-link.parsing");

  return (
    <Dialog open={open} onClose={() => onOpenChange(false)} width={440} labelledBy="web-clip-title" testId="web-clip-dialog">
      <div className="flex flex-col gap-3 p-4">
        <h2 id="web-clip-title" className="text-base font-semibold">
          {t("quick-create.clip")}
        </h2>
        {preview ? (
          <div className="rounded-md border border-border p-3" data-testid="web-clip-preview">
            <div className="line-clamp-2 break-words font-medium" data-testid="web-clip-preview-title">
              {preview.title || preview.resolvedUrl || text.trim()}
            </div>
            {preview.siteName && (
              <div className="mt-1 text-xs opacity-70" data-testid="web-clip-preview-site">
                {preview.siteName}
              </div>
            )}
            {excerpt && (
              <p className="mt-2 line-clamp-4 break-words text-sm opacity-80" data-testid="web-clip-preview-excerpt">
                {excerpt}
              </p>
            )}
          </div>
        ) : (
          <>
            <textarea
              rows={2}
              className="w-full resize-none rounded-md border border-border bg-transparent p-2 text-sm"
              placeholder="https://…"
              value={text}
              disabled={busy}
              data-testid="web-clip-input"
              onChange={(e) => setText(extractClipUrl(e.target.value) ?? e.target.value.replace(/\s+/g, ""))}
              onKeyDown={(e) => {
                if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
                e.preventDefault();
                submit();
              }}
            />
            <div className="text-xs opacity-70" data-testid="web-clip-hint">
              {site ? (
                <p>{t("clip-link.unsupported-host", { site: site.label })}</p>
              ) : (
                <>
                  <p>{t("clip-link.supported")}</p>
                  <p>{t("clip-link.unsupported", { sites })}</p>
                </>
              )}
            </div>
          </>
        )}
        {linkOffer && !preview && (
          <div className="flex items-center justify-between gap-2 rounded-md bg-black/5 p-2 text-xs" data-testid="web-clip-link-offer">
            <span>{t("editor.clip-panel.login-required-hint")}</span>
            <button type="button" className="shrink-0 rounded border border-border px-2 py-1" disabled={busy} data-testid="web-clip-link-only" onClick={saveLinkOnly}>
              {t("editor.clip-panel.link-only")}
            </button>
          </div>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className="hidden rounded px-3 py-1.5 text-sm sm:block" disabled={busy} data-testid="web-clip-cancel" onClick={() => onOpenChange(false)}>
            {t("common.cancel")}
          </button>
          <button
            type="button"
            className="grid rounded bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50"
            disabled={busy || !valid}
            data-testid="web-clip-submit"
            onClick={submit}
          >
            {/* Both labels share one grid cell, so the button keeps the busy label's width. */}
            <span className="invisible col-start-1 row-start-1 flex items-center gap-1" aria-hidden="true">
              <span className="inline-block h-3 w-3" />
              {busyLabel}
            </span>
            <span className="col-start-1 row-start-1 flex items-center justify-center gap-1" data-testid="web-clip-submit-label">
              {busy && <span className="inline-block h-3 w-3 animate-spin rounded-full border-2 border-current border-t-transparent" aria-hidden="true" />}
              {busy ? busyLabel : idleLabel}
            </span>
          </button>
        </div>
      </div>
    </Dialog>
  );
}
