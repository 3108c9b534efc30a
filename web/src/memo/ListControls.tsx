// The list's search field with its suggestion panel and filter chips, the filter menu and the view menu.

import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import type { Memo } from "@quorvale/proto";
import { useMemoFilterContext, type MemoFilter } from "../frame/filters/MemoFilterProvider";
import { useView } from "../frame/ViewProvider";
import { listMemosSource } from "../store";
import { useUserStats } from "../api/session";
import { rankedTags, tagCountOf } from "./listModel";
import { clearRecentSearches, periodFilter, quoteFilterString, readRecentSearches, recordRecentSearch } from "./filter";
import { QUICK_FILTERS } from "./filterLabels";
import { FieldChips, type ShortcutInfo } from "./FilterChips";
import { SuggestionCache } from "./searchRules";

export { QUICK_FILTERS, chipLabel } from "./filterLabels";

// Memo suggestions per query, shared by every search field of the page.
const suggestionCache = new SuggestionCache<Memo[]>();

/** Up to five memos whose content contains the query, asked 150 ms after its last change. */
export function useMemoSuggestions(query: string): Memo[] {
  const [suggestions, setSuggestions] = useState<Memo[]>([]);
  useEffect(() => {
    if (!query) {
      setSuggestions([]);
      return;
    }
    const cached = suggestionCache.get(query);
    if (cached) {
      setSuggestions(cached);
      return;
    }
    let live = true;
    const id = setTimeout(() => {
      listMemosSource({ pageSize: 5, filter: `content.contains(${quoteFilterString(query)})` }).then(
        (r) => {
          const found = r.memos.slice(0, 5);
          suggestionCache.set(query, found);
          if (live) setSuggestions(found);
        },
        () => live && setSuggestions([]),
      );
    }, 150);
    return () => {
      live = false;
      clearTimeout(id);
    };
  }, [query]);
  return suggestions;
}

const PERIODS = [
  { id: "today", key: "topbar.tp-today" },
  { id: "week", key: "topbar.tp-week" },
  { id: "month", key: "topbar.tp-month" },
  { id: "30d", key: "topbar.tp-30d" },
] as const;

const periodItem = (id: (typeof PERIODS)[number]["id"]) => periodFilter(id);
const sameItem = (a: MemoFilter, b: MemoFilter) => a.factor === b.factor && a.value === b.value;

type PanelRow = { id: string; label: string; apply: () => void; kind: string };

export interface SearchFieldProps {
  memos: Memo[];
  total?: number;
  onClose?: () => void;
  statsUser?: string;
  shortcuts?: ShortcutInfo[];
  /** Take the focus when shown (the field was just opened). */
  autoFocus?: boolean;
}

export function SearchField({ memos, total, onClose, statsUser, shortcuts, autoFocus }: SearchFieldProps) {
  const { t } = useTranslation();
  const filter = useMemoFilterContext();
  const navigate = useNavigate();
  const [text, setText] = useState("");
  const [focused, setFocused] = useState(false);
  const [selected, setSelected] = useState(0);
  const [recent, setRecent] = useState(readRecentSearches);
  const [pulse, setPulse] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const query = text.trim();
  const suggestions = useMemoSuggestions(query);

  useEffect(() => {
    if (autoFocus) input.current?.focus();
    // only when the field appears
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const focus = () => {
      input.current?.focus();
      input.current?.select();
    };
    window.addEventListener("focus-search", focus);
    return () => window.removeEventListener("focus-search", focus);
  }, []);


  const statsTags = useUserStats(statsUser).data?.tagCount;
  const tagCounts = useMemo(() => rankedTags(statsTags ?? tagCountOf(memos)).map((e) => e.tag), [statsTags, memos]);

  const toggle = (item: MemoFilter) => {
    if (filter.hasFilter(item)) filter.removeFilter((f) => sameItem(f, item));
    else filter.addFilter(item);
  };
  const addSearch = (value: string) => {
    const v = value.trim();
    if (!v) return;
    filter.addFilter({ factor: "contentSearch", value: v });
    setRecent(recordRecentSearch(v));
    setText("");
    setPulse(true);
    setTimeout(() => setPulse(false), 600);
  };

  const rows: PanelRow[] = [];
  if (!query) {
    recent.slice(0, 5).forEach((r) => rows.push({ id: `recent:${r}`, label: r, kind: "recent", apply: () => addSearch(r) }));
    QUICK_FILTERS.forEach((q) => rows.push({ id: q.factor, label: t(q.key), kind: "quick", apply: () => toggle({ factor: q.factor, value: "true" }) }));
    PERIODS.forEach((p) => rows.push({ id: `period:${p.id}`, label: t(p.key), kind: "period", apply: () => setPeriod(p.id) }));
    tagCounts.slice(0, 8).forEach((tag) => rows.push({ id: `tag:${tag}`, label: `#${tag}`, kind: "tag", apply: () => toggle({ factor: "tagSearch", value: tag }) }));
  } else {
    const q = query.toLowerCase();
    tagCounts
      .filter((tag) => tag.toLowerCase().includes(q))
      .slice(0, 5)
      .forEach((tag) => rows.push({ id: `tag:${tag}`, label: `#${tag}`, kind: "tag", apply: () => toggle({ factor: "tagSearch", value: tag }) }));
    suggestions.forEach((m) =>
      rows.push({ id: `memo:${m.name}`, label: m.content.split("\n")[0].slice(0, 60), kind: "memo", apply: () => navigate(`/m/${m.name.replace(/^memos\//, "")}`) }),
    );
    rows.push({ id: "search", label: `"${query}"`, kind: "search", apply: () => addSearch(query) });
  }

  function setPeriod(id: (typeof PERIODS)[number]["id"]) {
    const item = periodItem(id);
    filter.updateFilters((old) => [...old.filter((f) => f.factor !== "displayTime" && f.factor !== "displayTimeFrom"), item]);
  }

  const onKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setSelected((s) => Math.min(rows.length - 1, s + 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setSelected((s) => Math.max(0, s - 1));
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (e.shiftKey || !focused) addSearch(query);
      else (rows[selected] ?? rows[0])?.apply();
    } else if (e.key === "Escape") {
      if (text) setText("");
      else {
        input.current?.blur();
        onClose?.();
      }
    }
  };

  const placeholder = filter.hasActiveFilters ? "" : total !== undefined ? t("topbar.search-placeholder-count", { count: total }) : t("topbar.search-placeholder");

  return (
    <div
      className={`memo-search relative flex min-w-0 flex-1 items-center gap-1 rounded-md border px-2 ${pulse ? "memo-search-pulse" : ""}`}
      data-testid="memo-search"
      data-topbar-search=""
    >
      <FieldChips shortcuts={shortcuts} />
      <input
        ref={input}
        className="min-w-0 flex-1 bg-transparent py-1 outline-none"
        value={text}
        placeholder={placeholder}
        aria-label={t("topbar.search-placeholder")}
        onChange={(e) => {
          setText(e.currentTarget.value);
          setSelected(0);
        }}
        onFocus={() => setFocused(true)}
        onBlur={() => setTimeout(() => setFocused(false), 150)}
        onKeyDown={onKey}
      />
      {focused && rows.length > 0 && (
        <div className="memo-search-panel absolute left-0 top-full z-40 mt-1 w-[460px] rounded-md border bg-[var(--popover,white)] p-1 shadow-lg" role="listbox">
          {!query && recent.length > 0 && (
            <button
              type="button"
              className="float-right text-xs opacity-60"
              onMouseDown={(e) => {
                e.preventDefault();
                clearRecentSearches();
                setRecent([]);
              }}
            >
              {t("common.clear")}
            </button>
          )}
          {rows.map((r, i) => (
            <div
              key={r.id}
              role="option"
              aria-selected={i === selected}
              data-kind={r.kind}
              className={`cursor-pointer rounded px-2 py-1 text-sm ${i === selected ? "bg-black/5" : ""}`}
              onMouseDown={(e) => {
                e.preventDefault();
                r.apply();
              }}
            >
              {r.label}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export function Menu({ label, tinted, children, testId, ariaLabel }: { label: string; tinted?: boolean; children: React.ReactNode; testId: string; ariaLabel?: string }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => !ref.current?.contains(e.target as Node) && setOpen(false);
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [open]);
  return (
    <div ref={ref} className="relative" data-testid={testId}>
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={ariaLabel}
        title={ariaLabel}
        className={`rounded px-2 py-1 text-sm ${tinted ? "text-[var(--primary,#6366f1)]" : ""}`}
        onClick={() => setOpen((v) => !v)}
      >
        {label}
      </button>
      {open && (
        <div role="menu" className="absolute right-0 top-full z-40 mt-1 min-w-44 rounded-md border bg-[var(--popover,white)] p-1 shadow-lg" onClick={() => setOpen(false)}>
          {children}
        </div>
      )}
    </div>
  );
}

export function MenuItem({ checked, onSelect, children, disabled, testId }: { checked?: boolean; onSelect: () => void; children: React.ReactNode; disabled?: boolean; testId?: string }) {
  return (
    <button
      type="button"
      role="menuitemcheckbox"
      aria-checked={!!checked}
      disabled={disabled}
      className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-black/5 disabled:opacity-40"
      onClick={onSelect}
      data-testid={testId}
    >
      {checked ? "✓ " : ""}
      {children}
    </button>
  );
}

export function FilterMenu() {
  const { t } = useTranslation();
  const filter = useMemoFilterContext();
  const periods = PERIODS.filter((p) => p.id !== "30d");
  const active = QUICK_FILTERS.some((q) => filter.hasFilter({ factor: q.factor, value: "true" })) || periods.some((p) => filter.hasFilter(periodItem(p.id)));
  const toggle = (item: MemoFilter) => (filter.hasFilter(item) ? filter.removeFilter((f) => sameItem(f, item)) : filter.addFilter(item));
  return (
    <Menu label={t("common.filter")} tinted={active} testId="filter-menu">
      {QUICK_FILTERS.map((q) => (
        <MenuItem key={q.factor} checked={filter.hasFilter({ factor: q.factor, value: "true" })} onSelect={() => toggle({ factor: q.factor, value: "true" })}>
          {t(q.key)}
        </MenuItem>
      ))}
      <hr className="my-1" />
      {periods.map((p) => (
        <MenuItem key={p.id} checked={filter.hasFilter(periodItem(p.id))} onSelect={() => toggle(periodItem(p.id))}>
          {t(p.key)}
        </MenuItem>
      ))}
    </Menu>
  );
}

export function ViewMenu({ masonry = true, onBatchEdit, batchDisabled }: { masonry?: boolean; onBatchEdit?: () => void; batchDisabled?: boolean }) {
  const { t } = useTranslation();
  const view = useView();
  const viewName = { list: t("topbar.layout-list"), timeline: t("topbar.view-timeline"), masonry: t("topbar.layout-masonry") }[view.viewMode];
  const summary = [view.orderByTimeAsc ? t("topbar.sort-direction-asc") : "", view.viewMode !== "list" ? viewName : ""].filter(Boolean).join(" · ");
  return (
    <Menu label={summary || "☰"} testId="view-menu">
      <MenuItem checked={view.sortField === "createTime"} onSelect={() => view.update({ sortField: "createTime" })}>
        {t("topbar.sort-field-create")}
      </MenuItem>
      <MenuItem checked={view.sortField === "updateTime"} onSelect={() => view.update({ sortField: "updateTime" })}>
        {t("topbar.sort-field-update")}
      </MenuItem>
      <hr className="my-1" />
      <MenuItem checked={view.orderByTimeAsc} onSelect={() => view.update({ orderByTimeAsc: true })}>
        {t("topbar.sort-direction-asc")}
      </MenuItem>
      <MenuItem checked={!view.orderByTimeAsc} onSelect={() => view.update({ orderByTimeAsc: false })}>
        {t("topbar.sort-direction-desc")}
      </MenuItem>
      <hr className="my-1" />
      <MenuItem checked={view.viewMode === "list"} onSelect={() => view.setViewMode("list")}>
        {t("topbar.layout-list")}
      </MenuItem>
      <MenuItem checked={view.viewMode === "timeline"} onSelect={() => view.setViewMode("timeline")}>
        {t("topbar.view-timeline")}
      </MenuItem>
      {masonry && (
        <MenuItem checked={view.viewMode === "masonry"} onSelect={() => view.setViewMode("masonry")}>
          {t("topbar.layout-masonry")}
        </MenuItem>
      )}
      <hr className="my-1" />
      {onBatchEdit && (
        <MenuItem onSelect={onBatchEdit} disabled={batchDisabled}>
          {t("mobile-list-menu.batch-edit")}
        </MenuItem>
      )}
      <MenuItem onSelect={view.resetView}>{t("topbar.reset")}</MenuItem>
    </Menu>
  );
}
