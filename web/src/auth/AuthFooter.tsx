// Language and theme selectors under the sign-up and administrators' pages.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { currentLocale, localeDisplayName, setLocale, SUPPORTED_LOCALES } from "../i18n";
import { resolveStoredPreference, saveAndApply, themeOptions } from "../frame/theme";

const selectClass = "h-9 rounded-md border border-input bg-background px-2 text-sm text-foreground outline-none focus:border-primary";

export function AuthFooter() {
  const { t } = useTranslation();
  const [locale, setLocaleState] = useState<string>(currentLocale());
  const [theme, setTheme] = useState<string>(() => resolveStoredPreference().theme);
  return (
    <div className="mt-8 flex items-center justify-center gap-3" data-testid="auth-footer">
      <select
        aria-label="Select language"
        className={selectClass}
        value={locale}
        onChange={(e) => {
          setLocaleState(e.target.value);
          void setLocale(e.target.value);
        }}
        data-testid="auth-language"
      >
        <option value="" disabled>
          Select language
        </option>
        {SUPPORTED_LOCALES.map((code) => (
          <option key={code} value={code}>
            {localeDisplayName(code)}
          </option>
        ))}
      </select>
      <select
        aria-label={t("setting.preference-section.theme")}
        className={selectClass}
        value={theme}
        onChange={(e) => {
          setTheme(e.target.value);
          saveAndApply(e.target.value, resolveStoredPreference().appearance);
        }}
        data-testid="auth-theme"
      >
        <option value="" disabled>
          {t("setting.preference-section.theme")}
        </option>
        {themeOptions().map((o) => (
          <option key={o.value} value={o.value}>
            {t(o.label)}
          </option>
        ))}
      </select>
    </div>
  );
}
