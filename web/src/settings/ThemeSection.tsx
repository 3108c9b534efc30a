// The "theme" section of wide layouts: the theme picker, saved with the current appearance.
import { useAuth } from "../api/session";
import { preferenceForUser, saveAndApply } from "../frame/theme";
import { ThemePicker } from "./ThemePicker";
import { usePreferenceWriter } from "./writer";

export function ThemeSection() {
  const { userGeneralSetting } = useAuth();
  const write = usePreferenceWriter();
  const pref = preferenceForUser(userGeneralSetting?.theme, userGeneralSetting?.appearanceMode);
  return (
    <ThemePicker
      value={pref.theme}
      appearance={pref.appearance}
      onChoose={(theme) => {
        if (theme === pref.theme) return;
        void write("theme", { theme, appearanceMode: pref.appearance }, ["theme", "appearance_mode"], {
          apply: () => saveAndApply(theme, pref.appearance),
          revert: () => saveAndApply(pref.theme, pref.appearance),
        });
      }}
    />
  );
}
