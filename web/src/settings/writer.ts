// The one way a settings section stores a user preference: an optional optimistic change, one
// UpdateUserSetting of the general setting with its field mask, a reload and the row's saved mark, or on
// failure the old value back and a toast naming what failed.
import { useMemo, useSyncExternalStore } from "react";
import { updateUserGeneralSetting, useAuth } from "../api/session";
import type { UserGeneralSetting } from "../api/session/types";
import { toast } from "../frame/toast";

export const SAVED_MARK_MS = 1400;

export interface WriteOptions {
  apply?: () => void;
  revert?: () => void;
  /** What the error toast says failed; "Update " + the key by default. */
  context?: string;
}

export interface PreferenceWriterDeps {
  update(setting: Partial<UserGeneralSetting>, mask: string[]): Promise<unknown>;
  reload(): Promise<void>;
  markSaved(key: string): void;
  showError(text: string): void;
}

export type WritePreference = (key: string, setting: Partial<UserGeneralSetting>, mask: string[], opts?: WriteOptions) => Promise<boolean>;

export function makePreferenceWriter(deps: PreferenceWriterDeps): WritePreference {
  return async (key, setting, mask, opts = {}) => {
    opts.apply?.();
    try {
      await deps.update(setting, mask);
    } catch (e) {
      opts.revert?.();
      const message = e instanceof Error ? e.message : String(e);
      console.error(`[settings] ${opts.context ?? `Update ${key}`} failed`, e);
      deps.showError(`${opts.context ?? `Update ${key}`}: ${message}`);
      return false;
    }
    deps.markSaved(key);
    // The write is stored; a reload that fails only leaves the page's copy as the write made it.
    await deps.reload().catch((e: unknown) => console.warn("[settings] reload after write failed", e));
    return true;
  };
}

/** The saved mark: one key at a time, shown for 1,400 ms; a newer key replaces it at once. */
export class SavedMark {
  private key: string | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private readonly listeners = new Set<() => void>();

  current = (): string | null => this.key;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  mark = (key: string): void => {
    clearTimeout(this.timer);
    this.key = key;
    this.emit();
    this.timer = setTimeout(() => {
      this.key = null;
      this.emit();
    }, SAVED_MARK_MS);
  };

  private emit(): void {
    for (const l of this.listeners) l();
  }
}

export const savedMark = new SavedMark();

export function useSavedKey(): string | null {
  return useSyncExternalStore(savedMark.subscribe, savedMark.current, savedMark.current);
}

/** The writer of the signed-in user; `write` stays the same function while the user does. */
export function usePreferenceWriter(): WritePreference {
  const { currentUser, refetchSettings } = useAuth();
  const userName = currentUser?.name;
  return useMemo(
    () =>
      makePreferenceWriter({
        update: (setting, mask) => updateUserGeneralSetting(userName, setting, mask),
        reload: refetchSettings,
        markSaved: savedMark.mark,
        showError: (text) => toast.error(text),
      }),
    [userName, refetchSettings],
  );
}
