// Per-editor state of the block previews: view mode and divider ratio per block, the narrow flag, the extra
// height each source leaves for its panel, and the decorations built from them.

import { StateEffect, StateField, type EditorState, type Transaction } from "@codemirror/state";

export type ViewMode = "split" | "code" | "preview";
export type Placement = "none" | "full" | "below" | "right";

export const setModeEffect = StateEffect.define<{ pos: number; mode: ViewMode }>({
  map: (v, m) => ({ pos: m.mapPos(v.pos, 1), mode: v.mode }),
});
export const setRatioEffect = StateEffect.define<{ pos: number; ratio: number }>({
  map: (v, m) => ({ pos: m.mapPos(v.pos, 1), ratio: v.ratio }),
});
export const setNarrowEffect = StateEffect.define<boolean>();
export const setExtraEffect = StateEffect.define<{ pos: number; extra: number }>({
  map: (v, m) => ({ pos: m.mapPos(v.pos, 1), extra: v.extra }),
});
export const setReaderFocusedEffect = StateEffect.define<boolean>();

export interface PreviewSettings {
  modes: ReadonlyMap<number, ViewMode>;
  ratios: ReadonlyMap<number, number>;
  extras: ReadonlyMap<number, number>;
  narrow: boolean;
  readerFocused: boolean;
}

function mapKeys<V>(m: ReadonlyMap<number, V>, tr: Transaction): Map<number, V> {
  const out = new Map<number, V>();
  for (const [k, v] of m) out.set(tr.changes.mapPos(k, 1), v);
  return out;
}

export const previewSettingsField = StateField.define<PreviewSettings>({
  create: () => ({ modes: new Map(), ratios: new Map(), extras: new Map(), narrow: false, readerFocused: false }),
  update(value, tr) {
    let v = value;
    if (tr.docChanged) {
      v = { ...v, modes: mapKeys(v.modes, tr), ratios: mapKeys(v.ratios, tr), extras: mapKeys(v.extras, tr) };
    }
    for (const e of tr.effects) {
      if (e.is(setModeEffect)) {
        if (v.modes.get(e.value.pos) !== e.value.mode) v = { ...v, modes: new Map(v.modes).set(e.value.pos, e.value.mode) };
      } else if (e.is(setRatioEffect)) {
        const old = v.ratios.get(e.value.pos) ?? 0.5;
        if (Math.abs(old - e.value.ratio) >= 0.001) v = { ...v, ratios: new Map(v.ratios).set(e.value.pos, e.value.ratio) };
      } else if (e.is(setNarrowEffect)) {
        if (v.narrow !== e.value) v = { ...v, narrow: e.value };
      } else if (e.is(setExtraEffect)) {
        const old = v.extras.get(e.value.pos) ?? 0;
        if (Math.abs(old - e.value.extra) >= 1) {
          const extras = new Map(v.extras);
          if (e.value.extra === 0) extras.delete(e.value.pos);
          else extras.set(e.value.pos, e.value.extra);
          v = { ...v, extras };
        }
      } else if (e.is(setReaderFocusedEffect)) {
        if (v.readerFocused !== e.value) v = { ...v, readerFocused: e.value };
      }
    }
    return v;
  },
});

export function modeOf(state: EditorState, pos: number): ViewMode {
  const s = state.field(previewSettingsField);
  return s.modes.get(pos) ?? (s.narrow ? "code" : "split");
}

export function placementOf(mode: ViewMode, narrow: boolean): Placement {
  if (mode === "code") return "none";
  if (mode === "preview") return "full";
  return narrow ? "below" : "right";
}

export function ratioBounds(width: number): { min: number; max: number } {
  return { min: Math.min(200 / width, 0.4), max: Math.max(1 - 180 / width, 0.6) };
}

export const SNAP_PREVIEW = 0.06;
export const SNAP_CODE = 0.94;
