// One memo on the walk's canvas: date, rendered body, the reason it was reached, and its menu.
import { useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { MemoContent } from "../../render/MemoContent";
import type { WalkEdge, WalkNoteRecord } from "../walk/types";
import { cardBody, cardDate, plainPreview } from "./cardText";
import { linesFor, reasonLine, type Placed } from "./rules";

export type CardRole = "focus" | "visited" | "choice";

export function WalkCard(props: {
  placed: Placed;
  note: WalkNoteRecord;
  content: string;
  role: CardRole;
  reason: WalkEdge | null;
  clickable: boolean;
  onActivate: () => void;
  onMenu: (action: "share" | "edit" | "delete") => void;
}) {
  const { t, i18n } = useTranslation();
  const [menuOpen, setMenuOpen] = useState(false);
  const { placed, note, role, reason } = props;
  const lines = linesFor(placed.height, reason !== null);
  const body = cardBody(props.content);
  const fallback = plainPreview(note.preview) || t("random-walk.attachment");
  // A press that moved more than 4 px before its release is a drag of the canvas, not a click.
  const downAt = useRef<{ x: number; y: number } | null>(null);
  const activate = (e: MouseEvent) => {
    const down = downAt.current;
    downAt.current = null;
    if (down && Math.hypot(e.clientX - down.x, e.clientY - down.y) > 4) return;
    if (props.clickable) props.onActivate();
  };
  const onKey = (e: KeyboardEvent) => {
    if (!props.clickable || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    props.onActivate();
  };
  return (
    <div
      className={`walk-card absolute flex flex-col overflow-hidden rounded-xl border bg-card px-3 pt-2 pb-1 text-card-foreground shadow-sm ${
        role === "focus" ? "border-primary/60" : "border-border"
      } ${props.clickable ? "cursor-pointer hover:border-primary" : ""}`}
      style={{ left: placed.x, top: placed.y, width: placed.width, height: placed.height, opacity: role === "focus" ? 1 : role === "visited" ? 0.9 : 0.8 }}
      data-testid={`walk-card-${role}`}
      data-memo-id={note.id}
      role={props.clickable ? "button" : undefined}
      tabIndex={props.clickable ? 0 : undefined}
      onPointerDown={(e: PointerEvent) => {
        downAt.current = { x: e.clientX, y: e.clientY };
      }}
      onClick={activate}
      onKeyDown={onKey}
    >
      <div className="flex h-[26px] shrink-0 items-center justify-between text-xs text-muted-foreground">
        <span>{cardDate(note.createdAtSec, i18n.language)}</span>
        <button
          type="button"
          aria-label={t("random-walk.card-menu")}
          data-testid="walk-card-menu"
          className="rounded px-1 hover:bg-muted"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            setMenuOpen((o) => !o);
          }}
        >
          ⋯
        </button>
      </div>
      {menuOpen && (
        <div
          className="absolute top-7 right-2 z-10 flex flex-col rounded-md border border-border bg-popover py-1 text-sm shadow-md"
          role="menu"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => e.stopPropagation()}
        >
          {(["share", "edit", "delete"] as const).map((action) => (
            <button
              key={action}
              type="button"
              role="menuitem"
              data-testid={`walk-card-${action}`}
              className="px-3 py-1 text-left hover:bg-muted"
              onClick={() => {
                setMenuOpen(false);
                props.onMenu(action);
              }}
            >
              {t(`common.${action}`)}
            </button>
          ))}
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-hidden text-sm" style={{ lineHeight: "20.8px", maxHeight: lines * 20.8 }} data-testid="walk-card-body">
        {body ? <MemoContent content={body} memoName={`memos/${note.id}`} compact inPreview /> : <p className="text-muted-foreground">{fallback}</p>}
      </div>
      {reason && (
        <div className="mt-auto h-[40px] shrink-0 overflow-hidden border-t border-border/60 pt-1 text-xs text-muted-foreground" data-testid="walk-card-reason">
          <span className="line-clamp-2">{reasonLine(reason, t)}</span>
        </div>
      )}
    </div>
  );
}
