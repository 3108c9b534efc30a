// The share dialog: the memo laid out as a themed card, its parts switched on and off, saved as a PNG
// through the save dialog. Wide windows get a dialog; narrow ones a full-height sheet with a dock of actions
// and a page to customise the card (applied only on confirm).
import { useEffect, useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import type { Memo } from "@quorvale/proto";
import { useUser } from "../../api/session";
import { useMediaQuery } from "../../frame/hooks";
import { inShell, invoke } from "../../platform/bridge";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { MemoContent, useAuthorisedUrl } from "../../render";
import { attachmentFileUrl, isImageType } from "../../attachments";
import { saveBytes } from "../download";
import { useMemoDetail } from "../queries";
import { memoFontFaceRule } from "../../frame/typography/fontStore";
import { dataUrlBytes, renderCardToPng } from "./rasterise";
import { cardTags, cardTime, imageFileName, LEGACY_THEME_KEY, PREFS_KEY, readPrefs, THEMES, type SharePrefs, type ThemeId } from "./rules";

interface Theme {
  background: string;
  card: string;
  radius: number;
  dark: boolean;
  text: string;
  muted: string;
  tag: string;
  border: string;
}

export const THEME_STYLES: Record<ThemeId, Theme> = {
  minimal: { background: "#ffffff", card: "#ffffff", radius: 12, dark: false, text: "#1f2328", muted: "#6b7280", tag: "#2563eb", border: "#e5e7eb" },
  xhs: { background: "#fff5f7", card: "linear-gradient(165deg, #fff5f7, #fce7f3 45%, #fae8ff)", radius: 20, dark: false, text: "#3b1d2a", muted: "#9d6b80", tag: "#db2777", border: "#f9d0e0" },
  dark: { background: "#121218", card: "#121218", radius: 16, dark: true, text: "#e5e7eb", muted: "#9ca3af", tag: "#93c5fd", border: "#2a2a35" },
  gradient: { background: "#667eea", card: "linear-gradient(145deg, #667eea, #a855f7 35%, #ec4899 65%, #f97316)", radius: 18, dark: true, text: "#ffffff", muted: "#f3e8ff", tag: "#fff7ed", border: "rgba(255,255,255,0.3)" },
  editorial: { background: "#f3ede4", card: "#f3ede4", radius: 4, dark: false, text: "#2b2118", muted: "#7a6a58", tag: "#8a3b12", border: "#d9cdbd" },
  terminal: { background: "#0a0e0a", card: "#0a0e0a", radius: 2, dark: true, text: "#a7f3a0", muted: "#5f8f5a", tag: "#facc15", border: "#1f3a1f" },
  dusk: { background: "#1a1410", card: "linear-gradient(155deg, #221a15, #141010 48%, #1a1410)", radius: 6, dark: true, text: "#f5e6d3", muted: "#a89080", tag: "#f59e0b", border: "#3a2c22" },
};

function storedPrefs(): SharePrefs {
  try {
    return readPrefs(localStorage.getItem(PREFS_KEY), localStorage.getItem(LEGACY_THEME_KEY));
  } catch {
    return readPrefs(null, null);
  }
}

function storePrefs(p: SharePrefs): void {
  try {
    localStorage.setItem(PREFS_KEY, JSON.stringify(p));
    localStorage.setItem(LEGACY_THEME_KEY, p.themeId);
  } catch {
    // kept for this dialog only
  }
}

function ShareCard({ memo, prefs }: { memo: Memo; prefs: SharePrefs }) {
  const author = useUser(memo.creator).data;
  const name = author?.displayName || author?.username || "";
  const initial = (name[0] ?? "?").toUpperCase();
  const [avatarBroken, setAvatarBroken] = useState(false);
  const time = memo.updateTime ?? memo.createTime;
  const images = memo.attachments.filter((a) => isImageType(a.type)).slice(0, 9);
  const tags = cardTags(memo.tags);
  const hidden = (on: boolean) => (on ? "" : " share-card-hidden");
  return (
    <article className="share-card flex flex-col gap-3 p-5" style={{ color: "var(--share-text)", background: "var(--share-card)", borderRadius: "var(--share-radius)" }}>
      <header className={`card-header flex items-center gap-2${hidden(prefs.showUser)}`} style={prefs.showUser ? undefined : { display: "none" }}>
        {author?.avatarUrl && !avatarBroken ? (
          <img src={author.avatarUrl} alt="" width={28} height={28} className="rounded-full" onError={() => setAvatarBroken(true)} />
        ) : (
          <span className="flex h-7 w-7 items-center justify-center rounded-full text-sm" style={{ background: "var(--share-border)" }}>
            {initial}
          </span>
        )}
        <span className="flex-1 text-sm font-medium">{name}</span>
        <span className="card-time text-xs" style={{ color: "var(--share-muted)" }}>
          {time ? cardTime(new Date(Number(time.seconds) * 1000)) : ""}
        </span>
      </header>
      {images.length > 0 && (
        <div className={`card-gallery grid grid-cols-3 gap-1${hidden(prefs.showImages)}`} data-count={images.length} style={prefs.showImages ? undefined : { display: "none" }}>
          {images.map((a) => (
            <GalleryImage key={a.name} address={attachmentFileUrl(a)} />
          ))}
        </div>
      )}
      <div className="card-body">
        <MemoContent content={memo.content} memoName={memo.name} hideTagOnlyLines inlineImages={false} />
      </div>
      {tags.length > 0 && (
        <div className={`card-tags flex flex-wrap gap-1 text-xs${hidden(prefs.showTags)}`} style={{ color: "var(--share-tag)", ...(prefs.showTags ? {} : { display: "none" }) }}>
          {tags.map((tag) => (
            <span key={tag}>#{tag}</span>
          ))}
        </div>
      )}
      <ShareFooter shown={prefs.showBrand} />
    </article>
  );
}

function GalleryImage({ address }: { address: string }) {
  const { url } = useAuthorisedUrl(address);
  return url ? <img src={url} alt="" className="aspect-square w-full rounded object-cover" /> : <span className="aspect-square w-full rounded" style={{ background: "var(--share-border)" }} />;
}

function ShareFooter({ shown }: { shown: boolean }) {
  const { t } = useTranslation();
  return (
    <footer className={`card-footer flex items-center gap-1 text-xs${shown ? "" : " share-card-hidden"}`} style={{ color: "var(--share-muted)", ...(shown ? {} : { display: "none" }) }}>
      <span aria-hidden>◆</span>
      {t("share.brand-name")}
    </footer>
  );
}

const PARTS = ["showUser", "showTags", "showImages", "showBrand"] as const;
type Part = (typeof PARTS)[number];
const partLabel = (key: Part) => `share.${key.replace(/^show/, "show-").toLowerCase()}`;

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** A refusal the user asked for (a cancelled share) is no error to show. */
export function isCancelled(message: string): boolean {
  return /USER_CANCELLED/.test(message) || /cancel/i.test(message);
}

function CardMount({ memo, prefs, cardRef, narrow }: { memo: Memo; prefs: SharePrefs; cardRef: RefObject<HTMLDivElement | null>; narrow: boolean }) {
  const theme = THEME_STYLES[prefs.themeId];
  return (
    <div
      ref={cardRef}
      className="share-card-mount mx-auto"
      data-theme={prefs.themeId}
      data-testid="share-card-mount"
      style={
        {
          maxWidth: 540,
          width: narrow ? "95%" : undefined,
          colorScheme: theme.dark ? "dark" : "light",
          "--share-text": theme.text,
          "--share-muted": theme.muted,
          "--share-tag": theme.tag,
          "--share-border": theme.border,
          "--share-card": theme.card,
          "--share-radius": `${theme.radius}px`,
        } as React.CSSProperties
      }
    >
      <ShareCard memo={memo} prefs={prefs} />
    </div>
  );
}

function ThemeStrip({ value, disabled, onPick }: { value: ThemeId; disabled: boolean; onPick(id: ThemeId): void }) {
  const { t } = useTranslation();
  return (
    <div className="flex gap-2 overflow-x-auto border-t px-4 py-2" role="radiogroup" aria-label={t("share.customize")}>
      {THEMES.map((id) => (
        <button
          key={id}
          type="button"
          role="radio"
          aria-checked={value === id}
          disabled={disabled}
          className={`shrink-0 rounded border px-2 py-1 text-xs ${value === id ? "ring-2 ring-[var(--primary,#6366f1)]" : ""}`}
          data-theme-choice={id}
          onClick={() => onPick(id)}
        >
          {t(`share.theme-${id}`)}
        </button>
      ))}
    </div>
  );
}

/** The picture of the card and what can be done with it; one action at a time. */
function useShareActions(memo: Memo, prefs: SharePrefs, cardRef: RefObject<HTMLDivElement | null>, done: () => void) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const theme = THEME_STYLES[prefs.themeId];

  const picture = async () => {
    const card = cardRef.current?.querySelector<HTMLElement>(".share-card");
    if (!card) throw new Error("Share card is not visible for export");
    const fontFaceCss = await memoFontFaceRule(card);
    const png = await renderCardToPng(card, { cardBackground: theme.card, radius: theme.radius, fontFaceCss });
    return { dataUrl: png.dataUrl, bytes: dataUrlBytes(png.dataUrl), fileName: imageFileName(memo.name) };
  };

  const run = async (context: string, action: () => Promise<void>, quiet = (_m: string) => false) => {
    if (busy) return;
    setBusy(true);
    try {
      await action();
    } catch (e) {
      const message = errorText(e);
      if (!quiet(message)) {
        console.error(`${context}:`, e);
        toast.error(/SAVE_UNSUPPORTED/.test(message) ? t("message.save-album-unsupported") : message);
      }
    } finally {
      setBusy(false);
    }
  };

  const saved = () => {
    toast.success(t("message.image-saved"));
    done();
  };

  /** Saved through the save dialog (a dismissed dialog ends quietly), or downloaded in a browser. */
  const saveImage = () =>
    run("Save memo image", async () => {
      const { bytes, fileName } = await picture();
      if ((await saveBytes(bytes, fileName)) !== "cancelled") saved();
    });

  /** The desktop saves; a browser hands the file to the system share sheet when it can, else downloads it. */
  const moreShare = () =>
    run(
      "Share memo as image",
      async () => {
        const { bytes, fileName } = await picture();
        if (!inShell() && (await shareFile(bytes, fileName))) return;
        if ((await saveBytes(bytes, fileName)) !== "cancelled") saved();
      },
      (m) => /AbortError|cancel/i.test(m),
    );

  const wechat = (scene: "session" | "timeline") =>
    run(
      scene === "session" ? "Share memo to WeChat" : "Share memo to WeChat Moments",
      async () => {
        const { dataUrl, bytes, fileName } = await picture();
        if (inShell()) {
          await invoke("share_image_wechat", { dataUrl, scene });
          return;
        }
        if (await shareFile(bytes, fileName)) return;
        if ((await saveBytes(bytes, fileName)) !== "cancelled") saved();
      },
      isCancelled,
    );

  return { busy, saveImage, moreShare, wechat };
}

/** The browser's share sheet for one PNG; false when it cannot take files. */
async function shareFile(bytes: Uint8Array<ArrayBuffer>, fileName: string): Promise<boolean> {
  const file = new File([bytes], fileName, { type: "image/png" });
  if (typeof navigator.canShare !== "function" || !navigator.canShare({ files: [file] })) return false;
  await navigator.share({ files: [file] });
  return true;
}

function useStoredPrefs() {
  const [prefs, setPrefs] = useState(storedPrefs);
  useEffect(() => storePrefs(prefs), [prefs]);
  return [prefs, setPrefs] as const;
}

export default function ShareDialog({ memo, open, onOpenChange }: { memo: Memo; open: boolean; onOpenChange(open: boolean): void }) {
  const narrow = useMediaQuery("(max-width: 767px)");
  const fresh = useMemoDetail(memo.name, { enabled: open }).data as Memo | undefined;
  const shown = fresh ?? memo;
  return narrow ? <ShareSheet memo={shown} open={open} onOpenChange={onOpenChange} /> : <WideShareDialog memo={shown} open={open} onOpenChange={onOpenChange} />;
}

function WideShareDialog({ memo, open, onOpenChange }: { memo: Memo; open: boolean; onOpenChange(open: boolean): void }) {
  const { t } = useTranslation();
  const [prefs, setPrefs] = useStoredPrefs();
  const [menu, setMenu] = useState(false);
  const cardRef = useRef<HTMLDivElement>(null);
  const { busy, saveImage } = useShareActions(memo, prefs, cardRef, () => onOpenChange(false));
  const theme = THEME_STYLES[prefs.themeId];
  const toggle = (key: Part) => setPrefs((p) => ({ ...p, [key]: !p[key] }));
  return (
    <Dialog open={open} onClose={() => !busy && onOpenChange(false)} width={620} closeOnEscape={!busy} testId="share-dialog">
      <div className="flex min-h-0 flex-col">
        <header className="flex items-center gap-2 border-b px-4 py-2">
          <h2 className="flex-1 text-sm font-medium">{t("common.share")}</h2>
          <div className="relative">
            <button type="button" disabled={busy} aria-haspopup="menu" onClick={() => setMenu((m) => !m)}>
              {t("common.more")}
            </button>
            {menu && (
              <div role="menu" className="absolute right-0 z-10 min-w-40 rounded border bg-[var(--popover,white)] p-1 text-sm shadow" onClick={() => setMenu(false)}>
                {PARTS.map((key) => (
                  <button key={key} type="button" role="menuitemcheckbox" aria-checked={prefs[key]} className="block w-full px-2 py-1 text-left" onClick={() => toggle(key)}>
                    {prefs[key] ? "✓ " : ""}
                    {t(partLabel(key))}
                  </button>
                ))}
              </div>
            )}
          </div>
          <button type="button" disabled={busy} className="rounded bg-[var(--primary,#6366f1)] px-3 py-1 text-sm text-white disabled:opacity-40" onClick={() => void saveImage()} data-testid="share-save">
            {t("common.save")}
          </button>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto p-4" style={{ background: theme.background }}>
          <CardMount memo={memo} prefs={prefs} cardRef={cardRef} narrow={false} />
        </div>
        <ThemeStrip value={prefs.themeId} disabled={busy} onPick={(id) => setPrefs((p) => ({ ...p, themeId: id }))} />
        {busy && <p className="px-4 pb-2 text-xs opacity-70">{t("resource.fetching-data")}</p>}
      </div>
    </Dialog>
  );
}

/** The narrow layout: a full-height sheet, its dock, and the customise page working on a draft. */
function ShareSheet({ memo, open, onOpenChange }: { memo: Memo; open: boolean; onOpenChange(open: boolean): void }) {
  const { t } = useTranslation();
  const [prefs, setPrefs] = useStoredPrefs();
  const [draft, setDraft] = useState<SharePrefs | null>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const { busy, saveImage, moreShare, wechat } = useShareActions(memo, prefs, cardRef, () => onOpenChange(false));
  const shownPrefs = draft ?? prefs;
  const theme = THEME_STYLES[shownPrefs.themeId];
  const close = () => {
    if (busy) return;
    if (draft) setDraft(null);
    else onOpenChange(false);
  };
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });
  if (!open) return null;
  const dockButton = "flex flex-1 flex-col items-center gap-1 rounded px-1 py-2 text-xs disabled:opacity-40";
  return createPortal(
    <div role="dialog" aria-modal="true" className="fixed inset-0 z-50 flex flex-col bg-background" data-testid="share-sheet" data-page={draft ? "customize" : "main"}>
      <header className="flex shrink-0 items-center gap-2 border-b px-3 py-2">
        <button type="button" disabled={busy} className="text-sm disabled:opacity-40" onClick={close} data-testid="share-sheet-back">
          {t("common.cancel")}
        </button>
        <h2 className="flex-1 text-center text-sm font-medium">{draft ? t("share.customize") : t("common.share")}</h2>
        {draft ? (
          <button type="button" className="text-sm font-medium text-[var(--primary,#6366f1)]" onClick={() => (setPrefs(draft), setDraft(null))} data-testid="share-confirm">
            {t("share.confirm")}
          </button>
        ) : (
          <button type="button" disabled={busy} className="text-sm disabled:opacity-40" aria-label={t("share.more-share")} onClick={() => void moreShare()} data-testid="share-sheet-share">
            ⇪
          </button>
        )}
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto py-4" style={{ background: theme.background }}>
        <CardMount memo={memo} prefs={shownPrefs} cardRef={cardRef} narrow />
      </div>
      {busy && (
        <p className="shrink-0 px-4 py-1 text-center text-xs opacity-70" data-testid="share-busy">
          {t("resource.fetching-data")}
        </p>
      )}
      {draft ? (
        <div className="shrink-0" data-testid="share-customize">
          <ThemeStrip value={draft.themeId} disabled={false} onPick={(id) => setDraft({ ...draft, themeId: id })} />
          <div className="flex flex-wrap gap-2 px-4 pb-4">
            {PARTS.map((key) => (
              <button
                key={key}
                type="button"
                aria-pressed={draft[key]}
                className={`rounded-full border px-3 py-1 text-xs ${draft[key] ? "border-[var(--primary,#6366f1)] text-[var(--primary,#6366f1)]" : "opacity-60"}`}
                data-part={key}
                onClick={() => setDraft({ ...draft, [key]: !draft[key] })}
              >
                {t(partLabel(key))}
              </button>
            ))}
          </div>
        </div>
      ) : (
        <nav className="flex shrink-0 gap-1 border-t px-2 pt-2 pb-[max(8px,env(safe-area-inset-bottom))]" data-testid="share-dock">
          <button type="button" disabled={busy} className={dockButton} onClick={() => setDraft(prefs)} data-dock="customize">
            <span aria-hidden>🎨</span>
            {t("share.customize")}
          </button>
          <button type="button" disabled={busy} className={dockButton} onClick={() => void saveImage()} data-dock="save-image">
            <span aria-hidden>⤓</span>
            {t("share.save-image")}
          </button>
          <button type="button" disabled={busy} className={dockButton} onClick={() => void wechat("session")} data-dock="wechat">
            <span aria-hidden>💬</span>
            {t("share.wechat")}
          </button>
          <button type="button" disabled={busy} className={dockButton} onClick={() => void wechat("timeline")} data-dock="moments">
            <span aria-hidden>◎</span>
            {t("share.moments")}
          </button>
          <button type="button" disabled={busy} className={dockButton} onClick={() => void moreShare()} data-dock="more-share">
            <span aria-hidden>⋯</span>
            {t("share.more-share")}
          </button>
        </nav>
      )}
    </div>,
    document.body,
  );
}
