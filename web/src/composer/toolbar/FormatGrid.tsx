// The phone layout's format grid: a key panel of six columns and four rows shown in place of the on-screen
// keyboard, with the cursor keys and Copy below. An item key runs its item and returns to the keyboard.

import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { runFormatCommand } from "../../editor/commands";
import type { EditorActions } from "../../editor/host/types";
import { ColorPicker, applyColor } from "./ColorSwatches";
import { convertBlockType, type BlockType } from "./blockType";
import type { ToolbarItem } from "./layout";
import { itemIcon } from "./icons";

type Cell = { item: string } | { key: "move-left" | "move-right" | "backspace" | "space" | "newline" };

const GRID: Cell[][] = [
  [{ item: "outdent" }, { item: "image" }, { item: "quote" }, { item: "table" }, { item: "video" }, { item: "file" }],
  [{ item: "indent" }, { item: "heading" }, { item: "bold" }, { item: "italic" }, { item: "underline" }, { item: "strike" }],
  [{ key: "move-left" }, { item: "list" }, { item: "color" }, { item: "code" }, { item: "insert-link" }, { key: "backspace" }],
  [{ key: "move-right" }, { item: "footnote" }, { item: "block-math" }, { item: "inline-math" }, { key: "space" }, { key: "newline" }],
];

const KEY_LABELS = { "move-left": "editor.grid-move-left", "move-right": "editor.grid-move-right", backspace: "editor.grid-backspace", space: "editor.grid-space", newline: "editor.grid-newline" } as const;
const KEY_FACES = { "move-left": "⇤", "move-right": "→", backspace: "⌫", space: "␣", newline: "⏎" } as const;

/** The cursor keys' edits, on the control object. */
export function runGridKey(a: EditorActions, key: keyof typeof KEY_LABELS): void {
  const text = a.getContent();
  const { start, end } = a.getSelectionRange();
  switch (key) {
    case "space":
      a.insertText(" ");
      return;
    case "newline":
      a.insertText("\n");
      return;
    case "backspace": {
      if (end > start) a.removeText(start, end - start);
      else if (start > 0) {
        // one character: both halves of a surrogate pair
        const width = start > 1 && /[\uDC00-\uDFFF]/.test(text[start - 1]) && /[\uD800-\uDBFF]/.test(text[start - 2]) ? 2 : 1;
        a.removeText(start - width, width);
      }
      return;
    }
    case "move-left":
      a.setCursorPosition(text.lastIndexOf("\n", start - 1) + 1);
      return;
    case "move-right":
      a.setCursorPosition(Math.min(text.length, start + 1));
      return;
  }
}

export function FormatGrid(props: { items: Map<string, ToolbarItem>; actions: () => EditorActions | null; onDone(): void; dictation?: { recording: boolean; toggle(): void } }) {
  const { t } = useTranslation();
  const [menu, setMenu] = useState<string | null>(null);
  const withEditor = (run: (a: EditorActions) => void) => {
    const a = props.actions();
    if (a) run(a);
  };
  const done = (run: () => void) => {
    setMenu(null);
    run();
    props.onDone();
  };
  const block = (type: BlockType) =>
    withEditor((a) => {
      const state = a.getEditorState();
      if (!state) return;
      const { from, to } = state.selection.main;
      const edit = convertBlockType({ doc: state.doc, from, to }, type);
      if (edit) a.applyEdit(edit);
    });
  // keys whose item offers a choice
  const choices: Record<string, Array<{ id: string; label: string; run(): void }> | "color"> = {
    heading: (["h1", "h2", "h3", "h4", "paragraph"] as const).map((type) => ({ id: type, label: t(`editor.block-${type}`), run: () => block(type) })),
    list: [
      { id: "bullet", label: t("editor.block-bullet"), run: () => withEditor((a) => runFormatCommand(a, "editor.bullet-list")) },
      { id: "ordered", label: t("editor.block-ordered"), run: () => withEditor((a) => runFormatCommand(a, "editor.ordered-list")) },
      { id: "todo", label: t("editor.block-todo"), run: () => withEditor((a) => runFormatCommand(a, "editor.todo")) },
    ],
    code: [
      { id: "code-block", label: t("editor.format-code-block"), run: () => props.items.get("code")?.onClick?.() },
      { id: "inline-code", label: t("editor.format-inline-code"), run: () => props.items.get("inline-code")?.onClick?.() },
    ],
    color: "color",
    video: (props.items.get("video")?.submenu ?? []).map((s) => ({ id: s.id, label: s.label, run: () => s.onClick?.() })),
  };

  const face = "flex h-11 min-w-0 overflow-hidden items-center justify-center rounded-md text-sm active:opacity-70 disabled:opacity-40";
  const cell = (c: Cell, row: number, col: number): ReactNode => {
    if ("key" in c) {
      const label = t(KEY_LABELS[c.key]);
      return (
        <button key={`${row}-${col}`} type="button" data-grid-key={c.key} aria-label={label} title={label} className={`${face} bg-card shadow-sm`} onClick={() => withEditor((a) => runGridKey(a, c.key))}>
          {KEY_FACES[c.key]}
        </button>
      );
    }
    const item = props.items.get(c.item);
    if (!item) return <span key={`${row}-${col}`} aria-hidden="true" />;
    const hasMenu = c.item in choices && (choices[c.item] === "color" || (choices[c.item] as unknown[]).length > 0);
    return (
      <button
        key={`${row}-${col}`}
        type="button"
        data-grid-item={c.item}
        aria-label={item.label}
        title={item.label}
        aria-haspopup={hasMenu ? "menu" : undefined}
        aria-expanded={hasMenu ? menu === c.item : undefined}
        disabled={item.disabled}
        className={`${face} ${row === 0 ? "bg-muted text-muted-foreground" : "bg-card shadow-sm"}`}
        onClick={() => (hasMenu ? setMenu((m) => (m === c.item ? null : c.item)) : done(() => item.onClick?.()))}
      >
        {itemIcon(c.item)}
      </button>
    );
  };
  const open = menu ? choices[menu] : null;
  return (
    <div className="memo-composer__grid flex flex-col gap-2 rounded-lg bg-secondary/60 p-2" data-testid="format-grid" onMouseDown={(e) => e.preventDefault()}>
      <div className="grid grid-cols-6 grid-rows-4 gap-1.5" style={{ display: "grid", gridTemplateColumns: "repeat(6, minmax(0, 1fr))", gap: 6 }}>{GRID.flatMap((row, r) => row.map((c, k) => cell(c, r, k)))}</div>
      {open && (
        <div role="menu" className="flex flex-wrap gap-1 rounded-md bg-popover p-1" data-testid="format-grid-menu">
          {open === "color" ? (
            <ColorPicker
              className="flex flex-col gap-1 p-1"
              onPick={(property, color) => done(() => withEditor((a) => applyColor(a, property, color)))}
            />
          ) : (
            open.map((o) => (
              <button key={o.id} type="button" role="menuitem" data-grid-choice={o.id} className="rounded-md px-3 py-2 text-sm hover:bg-secondary" onClick={() => done(o.run)}>
                {o.label}
              </button>
            ))
          )}
        </div>
      )}
      <div className="flex gap-2">
        <button type="button" className="flex-1 rounded-md bg-card px-3 py-2 text-sm shadow-sm" data-grid-copy onClick={() => withEditor((a) => runFormatCommand(a, "editor.copy-markdown"))}>
          {t("editor.grid-copy")}
        </button>
        {props.dictation && (
          <button
            type="button"
            className={`flex-1 rounded-md px-3 py-2 text-sm shadow-sm ${props.dictation.recording ? "bg-primary text-primary-foreground" : "bg-card"}`}
            data-testid="grid-dictate"
            aria-pressed={props.dictation.recording}
            onClick={props.dictation.toggle}
          >
            {t(props.dictation.recording ? "editor.grid-dictate-stop" : "editor.grid-dictate")}
          </button>
        )}
      </div>
    </div>
  );
}
