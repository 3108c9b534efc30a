// List icons and colours; a colour is drawn with its theme variable, an unknown one as cinnabar.

export const LIST_ICONS = ["folder", "briefcase", "book", "lightbulb", "target", "flag", "star", "heart", "home", "coffee", "dumbbell", "shopping", "plane", "music", "code", "camera", "wallet", "leaf"];
export const LIST_COLORS = ["cinnabar", "amber", "lime", "moss", "mint", "teal", "sky", "indigo", "violet", "rose", "clay", "slate"];

export const listColor = (key: string) => `var(--list-${LIST_COLORS.includes(key) ? key : "cinnabar"})`;

const THEME_LIST_COLOR: Record<string, string> = { paper: "clay", "forest-moss": "mint", "ink-paper": "indigo", "twilight-lavender": "violet" };

/** The default colour of a new list follows the theme ("-dark" ignored). */
export function defaultListColor(themeId: string | null | undefined): string {
  return THEME_LIST_COLOR[(themeId ?? "").replace(/-dark$/, "")] ?? "cinnabar";
}
