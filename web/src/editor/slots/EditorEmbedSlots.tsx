// The renderer's memo embeds and board cards in the editor's embed slots. Clicks are read on the host
// element before anything else: a board opens its page, a link inside a memo embed opens that memo, and
// any other click in an editable editor puts the caret at the start of the embed's line.

import { useEffect, type JSX, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useNavigate } from "react-router";
import { BoardEmbedCard } from "../../boards/BoardEmbedCard";
import { MemoContent } from "../../render";
import { MemoEmbed } from "../../render/nodes";
import { useEditorSlots } from "./slots";
import { viewIn } from "./view";

export interface EditorEmbedSlotsProps {
  host: RefObject<HTMLElement | null>;
  editable: boolean;
  /** Opens an app route. */
  navigate: (path: string) => void;
}

const EMBED = ".cm-embed-slot";
const embedKey = (el: HTMLElement) => el.dataset.embedSlot ?? "";
const modified = (e: MouseEvent) => e.ctrlKey || e.metaKey || e.shiftKey || e.altKey;

export function EditorEmbedSlots({ host, editable, navigate }: EditorEmbedSlotsProps): JSX.Element {
  const slots = useEditorSlots(host, EMBED, embedKey);
  useEffect(() => {
    const root = host.current;
    if (!root) return;
    const click = (e: MouseEvent) => {
      const slot = (e.target as Element).closest<HTMLElement>(EMBED);
      if (!slot || !root.contains(slot)) return;
      const uid = slot.dataset.embedUid ?? "";
      if (slot.dataset.embedKind === "board" && !modified(e)) {
        e.preventDefault();
        e.stopPropagation();
        navigate(`/board/${uid}`);
        return;
      }
      const link = (e.target as Element).closest("a");
      if (link && !modified(e)) {
        e.preventDefault();
        e.stopPropagation();
        const anchor = slot.dataset.embedAnchor;
        navigate(`/m/${uid}${anchor ? `#${anchor}` : ""}`);
        return;
      }
      const view = viewIn(root);
      if (!editable || !view) return;
      e.preventDefault();
      e.stopPropagation();
      const pos = view.posAtDOM(slot);
      view.dispatch({ selection: { anchor: view.state.doc.lineAt(pos).from }, userEvent: "select" });
      view.focus();
    };
    root.addEventListener("click", click, true);
    return () => root.removeEventListener("click", click, true);
  }, [host, editable, navigate]);
  return (
    <>
      {slots.map((s) =>
        createPortal(
          s.data.embedKind === "board" ? (
            <BoardEmbedCard uid={s.data.embedUid ?? ""} open={navigate} />
          ) : (
            <MemoEmbed uid={s.data.embedUid ?? ""} anchor={s.data.embedAnchor} alias={s.data.embedAlias} Content={MemoContent} />
          ),
          s.el,
          s.key,
        ),
      )}
    </>
  );
}

/** The same inside the app's router, opening routes through it. */
export function RoutedEmbedSlots(props: Omit<EditorEmbedSlotsProps, "navigate">): JSX.Element {
  const navigate = useNavigate();
  return <EditorEmbedSlots {...props} navigate={(path) => void navigate(path)} />;
}
