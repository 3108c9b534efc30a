// Text colour and highlight swatches, shared by the toolbar's colour item and the selection popover.
import { useTranslation } from "react-i18next";
import { HIGHLIGHT_COLORS, TEXT_COLORS, rememberHighlightColor, setColorSpan } from "../../editor/commands";
import type { EditorActions } from "../../editor/host/types";

export type ColorProperty = "color" | "background-color";

/** Sets (or with null removes) the colour span of the selection; a highlight colour is remembered. */
export function applyColor(editor: EditorActions, property: ColorProperty, color: string | null): void {
  const state = editor.getEditorState();
  if (!state) return;
  const { from, to } = state.selection.main;
  const edit = setColorSpan({ doc: state.doc, from, to }, property, color);
  if (edit) editor.applyEdit(edit);
  if (property === "background-color" && color) rememberHighlightColor(color);
}

export function ColorPicker({ onPick, className = "flex flex-col gap-1 border-t px-1 pt-1" }: { onPick(property: ColorProperty, color: string | null): void; className?: string }) {
  const { t } = useTranslation();
  const swatch = "h-5 w-5 rounded-full border border-black/10";
  const rows = [
    { property: "color" as const, label: t("editor.text-color"), colors: TEXT_COLORS },
    { property: "background-color" as const, label: t("editor.highlight-color"), colors: HIGHLIGHT_COLORS },
  ];
  return (
    <div className={className} data-testid="selection-color-picker">
      {rows.map((row) => (
        <div key={row.property} className="flex items-center gap-1" role="group" aria-label={row.label}>
          <button type="button" className={`${swatch} text-xs leading-none`} title={t("editor.color-none")} aria-label={`${row.label}: ${t("editor.color-none")}`} data-color-none={row.property} onClick={() => onPick(row.property, null)}>
            ⌀
          </button>
          {row.colors.map((c) => (
            <button key={c.value} type="button" className={swatch} style={{ background: c.value }} aria-label={`${row.label}: ${c.name}`} data-color-property={row.property} data-color-value={c.value} onClick={() => onPick(row.property, c.value)} />
          ))}
        </div>
      ))}
    </div>
  );
}
