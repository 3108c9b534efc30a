// The filter chips: inside the search field on wide screens (the ones that do not fit go behind "+N"),
// and wrapped above the list on narrow screens. The selected shortcut's chip comes first.

import { useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useMemoFilterContext, type MemoFilter } from "../frame/filters/MemoFilterProvider";
import { chipLabel, QUICK_FILTERS, EXTRA_FILTER_LABELS } from "./filterLabels";
import { fittingChipCount, splitLeadingEmoji } from "./searchRules";

export interface ShortcutInfo {
  /** "users/<user>/shortcuts/<id>" */
  name: string;
  title?: string;
  filter: string;
}

type Chip = { key: string; label: string; emoji?: string; removeLabel: string; remove: () => void; shortcut?: boolean };

const sameItem = (a: MemoFilter, b: MemoFilter) => a.factor === b.factor && a.value === b.value;

function useChips(shortcuts: ShortcutInfo[] | undefined, narrow: boolean): Chip[] {
  const { t } = useTranslation();
  const filter = useMemoFilterContext();
  const chips: Chip[] = [];
  if (filter.shortcut) {
    const found = shortcuts?.find((s) => s.name.split("/")[3] === filter.shortcut);
    const { emoji, text } = found ? splitLeadingEmoji(found.title ?? "") : { emoji: "", text: t("filters.unknown-shortcut") };
    chips.push({
      key: "shortcut",
      label: text,
      emoji,
      shortcut: true,
      removeLabel: narrow ? t("memo.remove-shortcut") : `Remove ${text}`,
      remove: () => filter.setShortcut(undefined),
    });
  }
  for (const f of filter.filters) {
    const label = narrow ? narrowLabel(f, t) : chipLabel(f, t);
    chips.push({
      key: `${f.factor}:${f.value}`,
      label,
      removeLabel: narrow ? t("memo.remove-filter") : `Remove ${label}`,
      remove: () => filter.removeFilter((x) => sameItem(x, f)),
    });
  }
  return chips;
}

/** Narrow chips show tags and searched text as they are and days as stored. */
function narrowLabel(f: MemoFilter, t: (k: string) => string): string {
  if (f.factor === "tagSearch" || f.factor === "contentSearch") return f.value;
  const quick = QUICK_FILTERS.find((q) => q.factor === f.factor)?.key ?? EXTRA_FILTER_LABELS[f.factor];
  if (quick) return t(quick);
  if (f.factor === "displayTimeFrom") return `≥ ${f.value}`;
  if (f.factor === "displayTimeTo") return `≤ ${f.value}`;
  return f.value;
}

function ChipView({ chip, narrow, measure }: { chip: Chip; narrow?: boolean; measure?: boolean }) {
  if (measure) {
    // the same box without a name or an action: only its width is read
    return (
      <span className="inline-flex shrink-0 items-center gap-1 rounded px-1 text-xs">
        {chip.emoji && <span>{chip.emoji}</span>}
        <span className="whitespace-nowrap">{chip.label}</span>
        <span>×</span>
      </span>
    );
  }
  return (
    <span
      className="memo-filter-chip inline-flex shrink-0 items-center gap-1 rounded bg-black/5 px-1 text-xs"
      data-chip={chip.key}
      data-shortcut-chip={chip.shortcut ? "" : undefined}
    >
      {chip.emoji && <span aria-hidden="true">{chip.emoji}</span>}
      <span className={narrow ? "max-w-[8rem] truncate" : "whitespace-nowrap"}>{chip.label}</span>
      <button
        type="button"
        aria-label={chip.removeLabel}
        onMouseDown={(e) => e.preventDefault()}
        onClick={(e) => {
          e.stopPropagation();
          chip.remove();
        }}
      >
        ×
      </button>
    </span>
  );
}

/** The chips inside the search field (rendered straight into it), sharing its width less room to type. */
export function FieldChips({ shortcuts }: { shortcuts?: ShortcutInfo[] }) {
  const chips = useChips(shortcuts, false);
  const measure = useRef<HTMLSpanElement>(null);
  const [fit, setFit] = useState(chips.length);
  const [open, setOpen] = useState(false);
  const signature = chips.map((c) => `${c.key}\u0000${c.label}`).join("\u0001");

  useLayoutEffect(() => {
    const row = measure.current;
    // the chips sit straight in the field (its ref is not attached yet when this runs)
    const field = row?.parentElement;
    if (!row || !field) return;
    const update = () => {
      const widths = Array.from(row.children, (el) => (el as HTMLElement).getBoundingClientRect().width);
      setFit(fittingChipCount(widths, field.getBoundingClientRect().width));
    };
    update();
    const ro = new ResizeObserver(update);
    ro.observe(field);
    return () => ro.disconnect();
  }, [signature]);

  if (chips.length === 0) return null;
  const shown = chips.slice(0, fit);
  const rest = chips.slice(fit);
  return (
    <>
      {/* every chip once, out of sight, to know their widths */}
      <span ref={measure} aria-hidden="true" className="pointer-events-none invisible absolute left-0 top-0 flex gap-1" data-chip-measure="">
        {chips.map((c) => (
          <ChipView key={c.key} chip={c} measure />
        ))}
      </span>
      <span className="flex min-w-0 shrink-0 items-center gap-1" data-testid="filter-chips">
        {shown.map((c) => (
          <ChipView key={c.key} chip={c} />
        ))}
      </span>
      {rest.length > 0 && (
        <span className="relative shrink-0">
          <button
            type="button"
            className="memo-filter-overflow w-10 rounded bg-black/5 text-xs"
            aria-haspopup="menu"
            aria-expanded={open}
            data-testid="filter-chip-overflow"
            onMouseDown={(e) => e.preventDefault()}
            onClick={(e) => {
              e.stopPropagation();
              setOpen((v) => !v);
            }}
          >
            +{rest.length}
          </button>
          {open && (
            <span role="menu" className="absolute left-0 top-full z-50 mt-1 flex min-w-40 flex-col gap-1 rounded-md border bg-[var(--popover,white)] p-1 shadow-lg">
              {rest.map((c) => (
                <ChipView key={c.key} chip={c} />
              ))}
            </span>
          )}
        </span>
      )}
    </>
  );
}

/** Narrow screens: every chip, wrapped in rows above the list. */
export function MemoFilters({ shortcuts }: { shortcuts?: ShortcutInfo[] }) {
  const chips = useChips(shortcuts, true);
  if (chips.length === 0) return null;
  return (
    <div className="memo-filters flex flex-wrap gap-1 px-3 pb-2" data-testid="memo-filters">
      {chips.map((c) => (
        <ChipView key={c.key} chip={c} narrow />
      ))}
    </div>
  );
}
