// The attachment tray under the editor: the composer's attachments and local files in three tabs, tiles for
// pictures and videos, rows for the rest; items are reordered by dragging within their tab and removed with
// an undo.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { DndContext, KeyboardSensor, MouseSensor, TouchSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, rectSortingStrategy, sortableKeyboardCoordinates, useSortable } from "@dnd-kit/sortable";
import { useAttachmentBlobUrl } from "../../attachments/useAttachmentBlobUrl";
import { moveWithinTab, tabOf, type TrayItem, type TrayTab } from "./trayItems";

const TABS: { tab: TrayTab; label: string }[] = [
  { tab: "images", label: "memo.images" },
  { tab: "audio", label: "memo.audio-tab" },
  { tab: "documents", label: "memo.documents" },
];

function Thumb({ item }: { item: TrayItem }) {
  const stored = useAttachmentBlobUrl(item.category === "image" && item.attachment ? item.attachment : undefined, { thumbSize: 256 });
  const src = item.local ? item.local.previewUrl : stored;
  if (item.category === "video") {
    return item.local ? <video src={item.local.previewUrl} muted preload="metadata" className="h-full w-full object-cover" /> : <div className="h-full w-full bg-muted" />;
  }
  return src ? <img src={src} alt="" draggable={false} className="h-full w-full object-cover" /> : <div className="h-full w-full bg-muted" />;
}

function Item({ item, onRemove }: { item: TrayItem; onRemove(): void }) {
  const { t } = useTranslation();
  const { attributes, listeners, setNodeRef, transform, transition } = useSortable({ id: item.id });
  const style = { transform: transform ? `translate(${transform.x}px, ${transform.y}px)` : undefined, transition };
  const tile = item.category === "image" || item.category === "video";
  return (
    <li ref={setNodeRef} style={style} data-tray-item={item.id} data-category={item.category} className={tile ? "relative aspect-square overflow-hidden rounded-md" : "flex items-center gap-2 rounded-md border border-border px-2 py-1 text-sm"}>
      <button type="button" className={tile ? "absolute inset-0 cursor-grab" : "cursor-grab text-muted-foreground"} aria-label={t("editor.reorder-attachment")} {...attributes} {...listeners}>
        {tile ? <Thumb item={item} /> : "⋮⋮"}
      </button>
      {item.category === "video" && <span className="pointer-events-none absolute inset-0 flex items-center justify-center text-2xl text-white">▶</span>}
      {!tile && (
        <span className="min-w-0 flex-1 truncate">
          {item.filename} <span className="text-xs text-muted-foreground">{item.mimeType}</span>
          {item.pendingTranscript && <span className="ml-1 text-xs text-muted-foreground">{t("voice-edit.pending-transcript")}</span>}
        </span>
      )}
      <button type="button" className={tile ? "absolute right-1 top-1 rounded-full bg-black/60 px-1 text-xs text-white" : "text-muted-foreground"} aria-label={t("editor.remove-attachment")} onClick={onRemove}>
        ✕
      </button>
    </li>
  );
}

export function AttachmentTray(props: { items: TrayItem[]; onChange(items: TrayItem[]): void; onRemoved(undo: () => void): void; wide?: boolean }) {
  const { t } = useTranslation();
  const { items } = props;
  const count = (tab: TrayTab) => items.filter((i) => tabOf(i.category) === tab).length;
  const firstFull = TABS.find((x) => count(x.tab) > 0)?.tab ?? "images";
  const [tab, setTab] = useState<TrayTab>(firstFull);
  const [open, setOpen] = useState(true);
  const shown = count(tab) > 0 ? tab : firstFull;
  useEffect(() => {
    if (shown !== tab) setTab(shown);
  }, [shown, tab]);
  const sensors = useSensors(
    useSensor(MouseSensor, { activationConstraint: { distance: 6 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 200, tolerance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  if (items.length === 0) return null;
  const visible = items.filter((i) => tabOf(i.category) === shown);
  const onDragEnd = (e: DragEndEvent) => {
    if (e.over && e.active.id !== e.over.id) props.onChange(moveWithinTab(items, String(e.active.id), String(e.over.id)));
  };
  const remove = (id: string) => {
    const before = items;
    props.onChange(items.filter((i) => i.id !== id));
    props.onRemoved(() => props.onChange(before));
  };
  const tiles = shown === "images";
  return (
    <div className="memo-composer__tray flex flex-col gap-1" data-attachment-tray>
      <div className="flex items-center gap-2 text-xs" role="tablist">
        {TABS.filter((x) => count(x.tab) > 0).map((x) => (
          <button key={x.tab} type="button" role="tab" aria-selected={x.tab === shown} data-tab={x.tab} className={x.tab === shown ? "font-medium" : "text-muted-foreground"} onClick={() => setTab(x.tab)}>
            {t(x.label)} {count(x.tab)}
          </button>
        ))}
        <button type="button" className="ml-auto text-muted-foreground" aria-label={open ? "Collapse metadata" : "Expand metadata"} aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? "▾" : "▸"}
        </button>
      </div>
      {open && (
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={visible.map((i) => i.id)} strategy={rectSortingStrategy}>
            <ul className={tiles ? `grid gap-1 ${props.wide ? "grid-cols-5" : "grid-cols-4"}` : "flex flex-col gap-1"}>
              {visible.map((item) => (
                <Item key={item.id} item={item} onRemove={() => remove(item.id)} />
              ))}
            </ul>
          </SortableContext>
        </DndContext>
      )}
    </div>
  );
}
