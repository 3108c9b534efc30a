// The toolbar's item faces: line glyphs where the menus have one, short marks elsewhere.
import { GLYPH_PATHS, type GlyphName } from "../menu/glyphs";
import { HIDE_TOOLBAR_ITEM } from "./layout";

// Faces the menus' glyph set lacks, drawn on the same grid (emoji need a colour font the system may lack).
const OWN_PATHS: Record<string, string> = {
  image: "M4 5h16v14H4zM4 16l5-5 4 4 3-3 4 4M15 9.5a1 1 0 1 0 0.01 0",
  file: "M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8zM14 3v5h5",
  keyboard: "M3 7h18v10H3zM7 10h0.01M11 10h0.01M15 10h0.01M8 14h8",
  mic: "M12 3a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V6a3 3 0 0 0-3-3zM5 11a7 7 0 0 0 14 0M12 18v3",
};

function Icon({ name, own, text }: { name?: GlyphName; own?: string; text?: string }) {
  if (own) {
    return (
      <svg className="h-4 w-4" width={16} height={16} viewBox="-2 -2 28 28" fill="none" stroke="currentColor" strokeWidth={1.75} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
        <path d={OWN_PATHS[own]} />
      </svg>
    );
  }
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

const ICONS: Record<string, { glyph?: GlyphName; own?: string; text?: string }> = {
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
  image: { own: "image" },
  "save-image": { glyph: "external" },
  file: { own: "file" },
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
  "dismiss-keyboard": { own: "keyboard" },
  voice: { own: "mic" },
  [HIDE_TOOLBAR_ITEM]: { glyph: "close" },
};

export function itemIcon(id: string) {
  const i = ICONS[id];
  return <Icon name={i?.glyph} own={i?.own} text={i?.text ?? "•"} />;
}

