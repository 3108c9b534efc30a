// The toolbar's item faces: line glyphs where the menus have one, short marks elsewhere.
import { GLYPH_PATHS, type GlyphName } from "../menu/glyphs";
import { HIDE_TOOLBAR_ITEM } from "./layout";

function Icon({ name, text }: { name?: GlyphName; text?: string }) {
  if (name) {
    return (
      <svg className="h-4 w-4" width={16} height={16} viewBox="-2 -2 28 28" fill="none" stroke="currentColor" strokeWidth={1.75} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
        <path d={GLYPH_PATHS[name]} />
      </svg>
    );
  }
  return (
    <span className="inline-block min-w-4 text-center text-[13px] leading-4" aria-hidden="true">
      {text}
    </span>
  );
}

const ICONS: Record<string, { glyph?: GlyphName; text?: string }> = {
  heading: { glyph: "heading" },
  todo: { glyph: "todo" },
  list: { glyph: "list" },
  ordered: { glyph: "orderedList" },
  "list-type": { glyph: "list" },
  quote: { glyph: "quote" },
  indent: { text: "⇥" },
  outdent: { text: "⇤" },
  bold: { text: "B" },
  italic: { text: "I" },
  underline: { text: "U" },
  strike: { text: "S" },
  "inline-code": { text: "`" },
  "inline-math": { text: "∑" },
  color: { text: "A" },
  tag: { glyph: "hash" },
  link: { text: "[[" },
  "insert-link": { glyph: "link" },
  table: { text: "⊞" },
  footnote: { text: "¹" },
  image: { text: "🖼" },
  "save-image": { glyph: "external" },
  file: { text: "📎" },
  video: { text: "▶" },
  code: { text: "{}" },
  "block-math": { text: "$$" },
  ocr: { text: "⌗" },
  search: { glyph: "search" },
  properties: { text: "≡" },
  outline: { glyph: "note" },
  undo: { glyph: "undo" },
  redo: { glyph: "redo" },
  "format-grid": { text: "Aa" },
  "dismiss-keyboard": { text: "⌨" },
  [HIDE_TOOLBAR_ITEM]: { glyph: "close" },
};

export function itemIcon(id: string) {
  const i = ICONS[id];
  return <Icon name={i?.glyph} text={i?.text ?? "•"} />;
}

