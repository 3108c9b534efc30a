// The font family sheet: system families, downloadable fonts (fetched on first choice, with progress) and
// fonts imported from files, all kept in the font store.
import { useRef, useState, useSyncExternalStore } from "react";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";
import { Dialog } from "../frame/layout/Dialog";
import { toast } from "../frame/toast";
import { CATALOG_FONTS, catalogFont, systemFamily } from "../frame/typography/catalog";
import { deleteStoredFont, downloadCatalogFont, importFontFile, loadedFonts, loadedVersion, subscribeLoadedFonts } from "../frame/typography/fontStore";
import { SYSTEM_FONT_KEYS } from "./preferences";

const SAMPLE = "记下来的事，隔些日子再看，总会多出一点意思。";

export function fontLabel(key: string, t: TFunction): string {
  if (systemFamily(key)) return t(`setting.preference-section.font-family-option.${key}`);
  const font = catalogFont(key);
  if (font) return font.label;
  return loadedFonts().get(key)?.label ?? key;
}

function familyOf(key: string): string | undefined {
  const sys = systemFamily(key);
  if (sys) return sys.stack;
  const font = catalogFont(key);
  if (font) return `"${font.family}", ${font.fallback}`;
  return `"${key}"`;
}

export function FontFamilySheet(props: { open: boolean; value: string; onChoose: (key: string) => void; onClose: () => void }) {
  const { t } = useTranslation();
  useSyncExternalStore(subscribeLoadedFonts, loadedVersion, loadedVersion);
  const stored = loadedFonts();
  const [downloading, setDownloading] = useState<{ key: string; progress: number } | null>(null);
  const [manage, setManage] = useState(false);
  const file = useRef<HTMLInputElement>(null);
  const imported = [...stored.entries()].filter(([, meta]) => meta.imported);

  const choose = (key: string) => {
    if (catalogFont(key) && !stored.has(key)) {
      if (downloading) return;
      setDownloading({ key, progress: 0 });
      downloadCatalogFont(key, (p) => setDownloading({ key, progress: p }))
        .then(() => props.onChoose(key))
        .catch((e: unknown) => {
          console.error("[fonts] download failed", e);
          toast.error(t("setting.preference-section.font-download-failed"));
        })
        .finally(() => setDownloading(null));
      return;
    }
    props.onChoose(key);
  };

  const tile = (key: string, label: string) => {
    const missing = !!catalogFont(key) && !stored.has(key);
    const progress = downloading?.key === key ? downloading.progress : null;
    const removable = manage && stored.has(key) && key !== props.value && downloading?.key !== key;
    return (
      <div key={key} className="relative">
        <button
          type="button"
          role="radio"
          aria-checked={props.value === key}
          aria-label={missing ? `${label}, ${t("setting.preference-section.font-not-downloaded")}` : label}
          data-testid={`font-tile-${key}`}
          onClick={() => choose(key)}
          className={`relative w-full overflow-hidden rounded-md border px-2 py-3 text-sm ${props.value === key ? "border-primary text-primary" : "border-border hover:bg-muted"}`}
          style={{ fontFamily: familyOf(key) }}
        >
          {progress !== null && <span aria-hidden className="absolute inset-x-0 bottom-0 bg-primary/20" style={{ height: `${Math.round(progress * 100)}%` }} />}
          <span className="relative">{label}</span>
          {missing && <span aria-hidden className="relative ml-1 text-xs text-muted-foreground">↓</span>}
        </button>
        {removable && (
          <button
            type="button"
            aria-label={t("common.delete")}
            data-testid={`font-delete-${key}`}
            onClick={() => void deleteStoredFont(key)}
            className="absolute -top-1.5 -right-1.5 h-5 w-5 rounded-full bg-destructive text-xs text-white"
          >
            ×
          </button>
        )}
      </div>
    );
  };

  return (
    <Dialog open={props.open} onClose={props.onClose} width={520} closeOnEscape labelledBy="font-family-title" testId="sheet-fontFamily">
      <div className="flex items-center gap-2 border-b border-border px-4 py-3">
        <h3 id="font-family-title" className="flex-1 text-sm font-semibold">
          {t("setting.preference-section.font-family")}
        </h3>
        <button type="button" data-testid="font-import" onClick={() => file.current?.click()} className="text-xs text-primary">
          {t("setting.preference-section.font-import")}
        </button>
        {stored.size > 0 && (
          <button type="button" data-testid="font-manage" onClick={() => setManage((m) => !m)} className="text-xs text-primary">
            {t(manage ? "common.done" : "common.manage")}
          </button>
        )}
        <button type="button" onClick={props.onClose} className="text-xs text-muted-foreground">
          {t("common.close")}
        </button>
        <input
          ref={file}
          type="file"
          hidden
          accept=".ttf,.otf,.ttc,.woff2,font/*"
          onChange={(e) => {
            const f = e.target.files?.[0];
            e.target.value = "";
            if (!f) return;
            importFontFile(f)
              .then(({ key }) => props.onChoose(key))
              .catch((err: unknown) => {
                console.error("[fonts] import failed", err);
                toast.error(t("setting.preference-section.font-import-failed"));
              });
          }}
        />
      </div>
      <div className="max-h-[65vh] overflow-y-auto p-4">
        <p data-testid="font-sample" className="mb-3 text-base" style={{ fontFamily: familyOf(props.value) }}>
          {SAMPLE}
        </p>
        <div role="radiogroup" className="grid grid-cols-3 gap-2">
          {SYSTEM_FONT_KEYS.map((k) => tile(k, t(`setting.preference-section.font-family-option.${k}`)))}
          {CATALOG_FONTS.map((f) => tile(f.key, f.shortLabel ?? f.label))}
          {imported.map(([k, meta]) => tile(k, meta.label ?? k))}
        </div>
      </div>
    </Dialog>
  );
}
