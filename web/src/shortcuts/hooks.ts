// React side of the registry: the overrides query, the two mutations and `useShortcut`.

import { createContext, createElement, useContext, useEffect, useMemo, useRef, type ReactNode, type RefObject } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { matchesCombo, resolveEffective, type ShortcutOverride } from "./combo";
import {
  readShortcutOverrides,
  shortcutsQueryKey,
  withOverride,
  writeShortcutOverrides,
  type UserSettingClient,
} from "./overrides";
import { isApplePlatform, SHORTCUT_REGISTRY, type ShortcutDefinition } from "./registry";

export interface ShortcutSettings {
  /** The signed-in user's resource name ("users/1"), or undefined when nobody is signed in. */
  userName?: string;
  client?: UserSettingClient;
}

const ShortcutSettingsContext = createContext<ShortcutSettings>({});

/** Hands the signed-in user and the user-service client to the hooks below. */
export function ShortcutSettingsProvider(props: ShortcutSettings & { children?: ReactNode }) {
  const value = useMemo(() => ({ userName: props.userName, client: props.client }), [props.userName, props.client]);
  return createElement(ShortcutSettingsContext.Provider, { value }, props.children);
}

const EMPTY: ShortcutOverride[] = [];

export function useKeyboardShortcuts(): {
  effective: Record<string, string>;
  overrides: ShortcutOverride[];
  registry: readonly ShortcutDefinition[];
} {
  const { userName, client } = useContext(ShortcutSettingsContext);
  const query = useQuery({
    queryKey: shortcutsQueryKey(userName),
    queryFn: () => readShortcutOverrides(client!, userName!),
    enabled: !!userName && !!client,
    staleTime: 30_000,
  });
  const overrides = (userName && query.data) || EMPTY;
  const effective = useMemo(() => resolveEffective(overrides, isApplePlatform()), [overrides]);
  return { effective, overrides, registry: SHORTCUT_REGISTRY };
}

function useOverrideMutation<V>(next: (current: ShortcutOverride[], vars: V) => ShortcutOverride[]) {
  const { userName, client } = useContext(ShortcutSettingsContext);
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (vars: V) => {
      if (!userName || !client) throw new Error("no user");
      const key = shortcutsQueryKey(userName);
      const previous = qc.getQueryData<ShortcutOverride[]>(key) ?? [];
      const list = next(previous, vars);
      await qc.cancelQueries({ queryKey: key });
      qc.setQueryData(key, list);
      try {
        await writeShortcutOverrides(client, userName, list);
      } catch (err) {
        qc.setQueryData(key, previous);
        throw err;
      } finally {
        void qc.invalidateQueries({ queryKey: key });
      }
    },
  });
}

export function useUpdateShortcut() {
  return useOverrideMutation((current, v: { id: string; keyCombo: string }) =>
    withOverride(current, v.id, v.keyCombo, isApplePlatform()),
  );
}

export function useResetShortcuts() {
  return useOverrideMutation((_current, _v: void) => []);
}

export interface UseShortcutOptions {
  target?: EventTarget | RefObject<EventTarget | null> | null;
  enabled?: boolean;
  skipWhen?: (e: KeyboardEvent) => boolean;
  skipWhenInputFocused?: boolean;
}

/** A text field, a select or an editable element holds the focus. */
export function isEditableFocus(): boolean {
  const el = document.activeElement as HTMLElement | null;
  if (!el) return false;
  const tag = el.tagName;
  return tag === "TEXTAREA" || tag === "INPUT" || tag === "SELECT" || el.isContentEditable;
}

/** Binds a registered shortcut's effective combination to `handler` in the capture phase. */
export function useShortcut(id: string, handler: (e: KeyboardEvent) => void, options: UseShortcutOptions = {}): void {
  const { effective } = useKeyboardShortcuts();
  const combo = effective[id];
  const { enabled = true, skipWhenInputFocused = false } = options;
  const handlerRef = useRef(handler);
  const skipRef = useRef(options.skipWhen);
  handlerRef.current = handler;
  skipRef.current = options.skipWhen;
  const rawTarget = options.target;

  useEffect(() => {
    if (!enabled || !combo) return;
    // A ref is read here, after the element is attached, not during render.
    const isRef = !!rawTarget && "current" in (rawTarget as object);
    const resolved = isRef
      ? (rawTarget as RefObject<EventTarget | null>).current
      : (rawTarget as EventTarget | null | undefined);
    if (isRef && !resolved) return;
    const target: EventTarget = resolved ?? window;
    const onKey = (ev: Event) => {
      const e = ev as KeyboardEvent;
      if (!matchesCombo(combo, e, isApplePlatform())) return;
      if (skipWhenInputFocused && target === window && isEditableFocus()) return;
      if (skipRef.current?.(e)) return;
      e.preventDefault();
      e.stopPropagation();
      handlerRef.current(e);
    };
    target.addEventListener("keydown", onKey, true);
    return () => target.removeEventListener("keydown", onKey, true);
  }, [combo, rawTarget, enabled, skipWhenInputFocused]);
}
