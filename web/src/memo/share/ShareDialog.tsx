// The share dialog: the memo laid out as a themed card, its parts switched on and off, saved as a PNG
// through the save dialog.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Memo } from "@quorvale/proto";
import { useUser } from "../../api/session";
import { Dialog } from "../../frame/layout/Dialog";
import { toast } from "../../frame/toast";
import { MemoContent, useAuthorisedUrl } from "../../render";
import { attachmentFileUrl, isImageType } from "../../attachments";
import { saveBytes } from "../download";
import { useMemoDetail } from "../queries";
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

export default function ShareDialog({ memo, open, onOpenChange }: { memo: Memo; open: boolean; onOpenChange(open: boolean): void }) {
  const { t } = useTranslation();
  const fresh = useMemoDetail(memo.name, { enabled: open }).data as Memo | undefined;
  const shown = fresh ?? memo;
  const [prefs, setPrefs] = useState(storedPrefs);
  const [busy, setBusy] = useState(false);
  const [menu, setMenu] = useState(false);
  const cardRef = useRef<HTMLDivElement>(null);
  const theme = THEME_STYLES[prefs.themeId];

  useEffect(() => storePrefs(prefs), [prefs]);

  const save = async () => {
    const card = cardRef.current?.querySelector<HTMLElement>(".share-card");
    if (!card) return;
    setBusy(true);
    try {
      const png = await renderCardToPng(card, { cardBackground: theme.card, radius: theme.radius });
      const result = await saveBytes(dataUrlBytes(png.dataUrl), imageFileName(memo.name));
      if (result !== "cancelled") {
        toast.success(t("message.image-saved"));
        onOpenChange(false);
      }
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      console.error("Save memo image:", e);
      toast.error(/SAVE_UNSUPPORTED/.test(message) ? t("message.save-album-unsupported") : message);
    } finally {
      setBusy(false);
    }
  };

  const toggle = (key: keyof Omit<SharePrefs, "themeId">) => setPrefs((p) => ({ ...p, [key]: !p[key] }));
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
                {(["showUser", "showTags", "showImages", "showBrand"] as const).map((key) => (
                  <button key={key} type="button" role="menuitemcheckbox" aria-checked={prefs[key]} className="block w-full px-2 py-1 text-left" onClick={() => toggle(key)}>
                    {prefs[key] ? "✓ " : ""}
                    {t(`share.${key.replace(/^show/, "show-").toLowerCase()}`)}
                  </button>
                ))}
              </div>
            )}
          </div>
          <button type="button" disabled={busy} className="rounded bg-[var(--primary,#6366f1)] px-3 py-1 text-sm text-white disabled:opacity-40" onClick={() => void save()} data-testid="share-save">
            {t("common.save")}
          </button>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto p-4" style={{ background: theme.background }}>
          <div
            ref={cardRef}
            className="share-card-mount mx-auto"
            data-theme={prefs.themeId}
            data-testid="share-card-mount"
            style={
              {
                maxWidth: 540,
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
            <ShareCard memo={shown} prefs={prefs} />
          </div>
        </div>
        <div className="flex gap-2 overflow-x-auto border-t px-4 py-2" role="radiogroup" aria-label={t("share.customize")}>
          {THEMES.map((id) => (
            <button
              key={id}
              type="button"
              role="radio"
              aria-checked={prefs.themeId === id}
              disabled={busy}
              className={`rounded border px-2 py-1 text-xs ${prefs.themeId === id ? "ring-2 ring-[var(--primary,#6366f1)]" : ""}`}
              data-theme-choice={id}
              onClick={() => setPrefs((p) => ({ ...p, themeId: id }))}
            >
              {t(`share.theme-${id}`)}
            </button>
          ))}
        </div>
        {busy && <p className="px-4 pb-2 text-xs opacity-70">{t("resource.fetching-data")}</p>}
      </div>
    </Dialog>
  );
}
