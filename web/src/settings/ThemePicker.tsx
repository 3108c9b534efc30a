// The theme picker: every theme of the catalog as a card drawn in its own colours under the current
// appearance.
import { Trans, useTranslation } from "react-i18next";
import { THEME_CATALOG, cssKeyFor, systemPrefersDark, type Appearance } from "../frame/theme";

export function ThemePicker(props: { value: string; appearance: Appearance; onChoose: (themeId: string) => void }) {
  const { t } = useTranslation();
  const dark = systemPrefersDark();
  return (
    <div role="radiogroup" aria-label={t("setting.preference-section.theme")} data-testid="theme-picker" className="grid grid-cols-1 gap-3 sm:grid-cols-2">
      {THEME_CATALOG.map((theme) => {
        const chosen = theme.id === props.value;
        return (
          <button
            key={theme.id}
            type="button"
            role="radio"
            aria-checked={chosen}
            data-testid={`theme-card-${theme.id}`}
            data-theme={cssKeyFor(theme.id, props.appearance, dark)}
            onClick={() => props.onChoose(theme.id)}
            className={`rounded-lg border bg-background p-3 text-left text-foreground ${chosen ? "border-primary ring-2 ring-primary" : "border-border"}`}
          >
            <div className="mb-1 text-sm font-semibold">
              {chosen && <span aria-hidden>✓ </span>}
              {t(theme.labelKey)}
            </div>
            <p className="text-xs">
              <Trans i18nKey="setting.preference-section.theme-sample" components={{ strong: <strong />, em: <em /> }} />
            </p>
            <div className="mt-2 flex items-center gap-2 text-[11px] text-muted-foreground">
              <span className="rounded bg-primary/15 px-1.5 py-0.5 text-primary">{t("setting.preference-section.theme-tag")}</span>
              <span>{t("setting.preference-section.theme-meta")}</span>
            </div>
          </button>
        );
      })}
    </div>
  );
}
