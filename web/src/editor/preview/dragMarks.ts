// What a marker line's drag shows: a ghost of the dragged thing by the pointer and a drop mark at the
// document position under it, as tall as that line.

import type { EditorView } from "@codemirror/view";

export interface DragMarks {
  follow(x: number, y: number): void;
  remove(): void;
}

export function showDragMarks(view: EditorView, ghost: HTMLElement, ghostClass: string, markClass: string, ghostStyle = ""): DragMarks {
  ghost.className = ghostClass;
  ghost.style.cssText = `position:fixed;pointer-events:none;z-index:1000;opacity:0.6;${ghostStyle}`;
  const mark = document.createElement("div");
  mark.className = markClass;
  mark.style.cssText = "position:fixed;pointer-events:none;z-index:1000;width:2px;background:var(--primary, #2563eb);";
  document.body.append(ghost, mark);
  return {
    follow(x, y) {
      ghost.style.left = `${x + 12}px`;
      ghost.style.top = `${y + 12}px`;
      const box = view.coordsAtPos(view.posAtCoords({ x, y }, false));
      mark.style.display = box ? "" : "none";
      if (box) {
        mark.style.left = `${box.left}px`;
        mark.style.top = `${box.top}px`;
        mark.style.height = `${Math.max(1, box.bottom - box.top)}px`;
      }
    },
    remove() {
      ghost.remove();
      mark.remove();
    },
  };
}
