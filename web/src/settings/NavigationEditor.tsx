// The navigation editor of phone layouts: the order of the main entries (dragged) and which of them show.
import { DndContext, KeyboardSensor, PointerSensor, TouchSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../api/session";
import { DEFAULT_NAV_ORDER, moveNavigation, normalizeNavigation, type NavPreference } from "../frame/routes/navigation";
import { navigationRows, previewTabs, toggleHidden, type NavRow } from "./navigationRows";
import { usePreferenceWriter } from "./writer";

function Row({ row, busy, onToggle }: { row: NavRow; busy: boolean; onToggle: (visible: boolean) => void }) {
  const { t } = useTranslation();
  const fixed = row.status === "fixed";
  const { attributes, listeners, setNodeRef, transform, transition } = useSortable({ id: row.entry.id, disabled: fixed || busy });
  return (
    <li
      ref={setNodeRef}
      data-testid={`nav-row-${row.entry.id}`}
      data-status={row.status}
      style={{ transform: CSS.Transform.toString(transform), transition }}
      className="flex items-center gap-3 bg-popover px-4 py-2.5 text-sm"
    >
      {fixed ? (
        <span aria-hidden className="w-5 text-center text-muted-foreground">🔒</span>
      ) : (
        <button type="button" data-testid={`nav-handle-${row.entry.id}`} aria-label={t(row.entry.titleKey)} className="w-5 cursor-grab touch-none text-muted-foreground" {...attributes} {...listeners}>
          ⠿
        </button>
      )}
      <span className="flex-1">{t(row.entry.titleKey)}</span>
      <span className="text-xs text-muted-foreground">{t(`navigation.status.${row.status}`)}</span>
      {!fixed && (
        <input
          type="checkbox"
          role="switch"
          data-testid={`nav-visible-${row.entry.id}`}
          checked={row.status !== "hidden"}
          disabled={busy}
          onChange={(e) => onToggle(e.target.checked)}
          className="h-4 w-8 accent-primary"
        />
      )}
    </li>
  );
}

export function NavigationEditor() {
  const { t } = useTranslation();
  const { userGeneralSetting } = useAuth();
  const write = usePreferenceWriter();
  const stored = normalizeNavigation(userGeneralSetting?.navigationOrder, userGeneralSetting?.navigationHidden);
  const [pref, setPref] = useState<NavPreference>(stored);
  const [busy, setBusy] = useState(false);
  const storedKey = JSON.stringify(stored);
  useEffect(() => setPref(JSON.parse(storedKey) as NavPreference), [storedKey]);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 200, tolerance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const commit = (next: NavPreference, setting: { navigationOrder?: string[]; navigationHidden?: string[] }, mask: string[]) => {
    const previous = pref;
    setBusy(true);
    void write("navigation", setting, mask, {
      apply: () => setPref(next),
      revert: () => setPref(previous),
      context: t("navigation.save-failed"),
    }).finally(() => setBusy(false));
  };

  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over) return;
    const order = moveNavigation(pref.order, String(e.active.id), String(e.over.id));
    if (order) commit({ ...pref, order }, { navigationOrder: order }, ["navigation_order"]);
  };

  const rows = navigationRows(pref);
  return (
    <section data-testid="navigation-editor" className="mb-5">
      <div className="mb-2 flex items-center justify-between">
        <h4 className="text-xs font-medium text-muted-foreground">{t("setting.navigation")}</h4>
        <button
          type="button"
          data-testid="nav-restore"
          disabled={busy}
          onClick={() => commit({ order: [...DEFAULT_NAV_ORDER], hidden: [] }, { navigationOrder: [...DEFAULT_NAV_ORDER], navigationHidden: [] }, ["navigation_order", "navigation_hidden"])}
          className="text-xs text-primary disabled:opacity-50"
        >
          {t("navigation.restore-default")}
        </button>
      </div>
      <div data-testid="nav-preview" className="mb-2 flex justify-around rounded-lg border border-border py-2 text-xs">
        {previewTabs(pref).map((id) => (
          <span key={id}>{id === "more" ? t("mobile-nav.more") : t(rows.find((r) => r.entry.id === id)?.entry.titleKey ?? id)}</span>
        ))}
      </div>
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
        <SortableContext items={rows.map((r) => r.entry.id)} strategy={verticalListSortingStrategy}>
          <ul className="divide-y divide-border overflow-hidden rounded-lg border border-border">
            {rows.map((row) => (
              <Row
                key={row.entry.id}
                row={row}
                busy={busy}
                onToggle={(visible) => {
                  const hidden = toggleHidden(pref.hidden, row.entry.id, visible);
                  commit({ ...pref, hidden }, { navigationHidden: hidden }, ["navigation_hidden"]);
                }}
              />
            ))}
          </ul>
        </SortableContext>
      </DndContext>
    </section>
  );
}
