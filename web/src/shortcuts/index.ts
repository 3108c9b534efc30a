export {
  SHORTCUT_REGISTRY,
  findShortcut,
  isApplePlatform,
  shortcutKeyFor,
  type ShortcutDefinition,
  type ShortcutScope,
} from "./registry";
export {
  combosEqual,
  comboLabel,
  findConflict,
  matchesCombo,
  normalizeKey,
  parseCombo,
  recordCombo,
  resolveEffective,
  type ComboKeyEvent,
  type ParsedCombo,
  type ShortcutOverride,
} from "./combo";
export {
  KEYBOARD_SHORTCUTS_SETTING_KEY,
  keyboardShortcutsSettingName,
  readShortcutOverrides,
  shortcutsQueryKey,
  withOverride,
  writeShortcutOverrides,
  type UserSettingClient,
  type UserSettingLike,
} from "./overrides";
export {
  ShortcutSettingsProvider,
  isEditableFocus,
  useKeyboardShortcuts,
  useResetShortcuts,
  useShortcut,
  useUpdateShortcut,
  type ShortcutSettings,
  type UseShortcutOptions,
} from "./hooks";
