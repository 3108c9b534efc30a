// The sidebar's tags: a list or a tree, pinned tags in a section of their own, 8 entries until "show more",
// and each tag's menu (rename in place, merge into another tag, pin, delete with or without its memos).

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactElement } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";
import { useQueryClient } from "@tanstack/react-query";
import { useUserStats } from "../../api/session";
import { PageContextMenu, type MenuEntry } from "../../composer/menu";
import { Dialog } from "../layout/Dialog";
import { useExplorerContext } from "../layout/contexts";
import { formatFilterParam, useMemoFilterContext } from "../filters/MemoFilterProvider";
import { buildTagTree, directChildren, findTagNode, flatTagList, limitEntries, mergeCandidates, renameTarget, subtreeCount, type TagNode } from "./model";
import { appTagOperations } from "./operations";

function readJson<T>(key: string, fallback: T): T {
  try {
    const raw = localStorage.getItem(key);
    if (raw === null) {
      if (fallback !== false) localStorage.setItem(key, JSON.stringify(fallback));
      return fallback;
    }
    return JSON.parse(raw) as T;
  } catch {
    return fallback;
  }
}

function useStoredJson<T>(key: string, fallback: T): [T, (next: T | ((old: T) => T)) => void] {
  const [value, setValue] = useState<T>(() => readJson(key, fallback));
  const set = useCallback(
    (next: T | ((old: T) => T)) =>
      setValue((old) => {
        const v = typeof next === "function" ? (next as (o: T) => T)(old) : next;
        localStorage.setItem(key, JSON.stringify(v));
        return v;
      }),
    [key],
  );
  return [value, set];
}

const isMemoListPath = (p: string) => p === "/" || p === "/archived" || p === "/explore" || /^\/u\/[^/]+\/?$/.test(p);
const lastSegment = (tag: string) => tag.slice(tag.lastIndexOf("/") + 1);

interface RowProps {
  tag: string;
  label: string;
  count: number;
  active: boolean;
  compact: boolean;
  dot: boolean;
  onSelect: () => void;
  onMenu: (e: ReactMouseEvent) => void;
  renaming: boolean;
  onRename: (typed: string | null) => void;
  childrenCount: number;
  chevron?: { open: boolean; toggle: () => void };
}

function TagRow(p: RowProps) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    const el = input.current;
    if (!p.renaming || !el) return;
    el.focus();
    el.setSelectionRange(p.tag.lastIndexOf("/") + 1, p.tag.length);
  }, [p.renaming, p.tag]);
  if (p.renaming) {
    let finished = false;
    const finish = (typed: string | null) => {
      if (finished) return;
      finished = true;
      p.onRename(typed);
    };
    return (
      <div className="px-2 py-1" data-tag-rename={p.tag}>
        <input
          ref={input}
          defaultValue={p.tag}
          className="w-full rounded border border-border bg-background px-1 text-sm"
          onKeyDown={(e) => {
            if (e.nativeEvent.isComposing) return;
            if (e.key === "Enter") finish(e.currentTarget.value);
            else if (e.key === "Escape") finish(null);
          }}
          onBlur={(e) => finish(e.currentTarget.value)}
        />
        <p className="mt-0.5 text-xs text-muted-foreground">
          {p.childrenCount > 0 ? t("tag.rename-children-hint", { count: p.childrenCount }) : t("tag.rename-save-hint")}
        </p>
      </div>
    );
  }
  return (
    <div
      role="button"
      tabIndex={0}
      data-tag={p.tag}
      data-active={p.active ? "" : undefined}
      className={`group flex cursor-pointer items-center gap-1.5 rounded-md px-2 text-sm ${p.compact ? "py-0.5" : "py-1"} ${p.active ? "bg-sidebar-accent font-medium" : "hover:bg-sidebar-accent/70"}`}
      onClick={p.onSelect}
      onKeyDown={(e) => e.key === "Enter" && p.onSelect()}
      onContextMenu={p.onMenu}
    >
      {p.chevron ? (
        <button
          type="button"
          aria-label={t(p.chevron.open ? "tag.collapse" : "common.expand")}
          className="w-3 text-xs text-muted-foreground"
          onClick={(e) => {
            e.stopPropagation();
            p.chevron!.toggle();
          }}
        >
          {p.chevron.open ? "▾" : "▸"}
        </button>
      ) : null}
      {p.dot ? (
        <span aria-hidden="true" className={`inline-block h-[5px] w-[5px] rounded-full bg-current ${p.active ? "" : "opacity-50"}`} />
      ) : (
        <span aria-hidden="true" className="text-muted-foreground">
          #
        </span>
      )}
      <span className="flex-1 truncate">{p.label}</span>
      {p.count > 0 && <span className="text-xs tabular-nums text-muted-foreground group-hover:hidden">{p.count}</span>}
      <button
        type="button"
        aria-label={t("common.more")}
        data-tag-more={p.tag}
        className="hidden text-xs text-muted-foreground group-hover:inline"
        onClick={(e) => {
          e.stopPropagation();
          p.onMenu(e);
        }}
      >
        ⋯
      </button>
    </div>
  );
}

export default function TagTree({ readOnly }: { readOnly: boolean }) {
  const { t } = useTranslation();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const location = useLocation();
  const explorer = useExplorerContext();
  const counts = useUserStats(explorer.statsUserName).data?.tagCount ?? {};
  const filters = useMemoFilterContext();
  const [asTree, setAsTree] = useStoredJson("tag-view-as-tree", true);
  const [autoExpand, setAutoExpand] = useStoredJson("tag-tree-auto-expand", false);
  const [density, setDensity] = useStoredJson<"comfy" | "compact">("tag-density", "comfy");
  const [pinned, setPinned] = useStoredJson<string[]>("tag-pinned", []);
  const [showAll, setShowAll] = useState(false);
  const [menu, setMenu] = useState<{ entries: MenuEntry[]; at: { x: number; y: number } } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [merging, setMerging] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<Record<string, boolean>>({});
  const active = filters.getFiltersByFactor("tagSearch")[0]?.value;
  const tags = Object.keys(counts);
  const tree = useMemo(() => buildTagTree(counts), [counts]);
  const ops = useMemo(
    () => appTagOperations(qc, (fn) => filters.updateFilters(fn, { silent: true }), setPinned),
    [qc, filters, setPinned],
  );

  // Auto-expand follows its setting; a newly selected tag opens its ancestors.
  useEffect(() => setExpanded({}), [autoExpand]);
  useEffect(() => {
    if (!active) return;
    setExpanded((old) => {
      const next = { ...old };
      const parts = active.split("/");
      for (let i = 1; i < parts.length; i++) next[parts.slice(0, i).join("/")] = true;
      return next;
    });
  }, [active]);
  const isOpen = (path: string) => expanded[path] ?? (autoExpand || (!!active && active.startsWith(`${path}/`)));

  const select = (tag: string) => {
    const filter = { factor: "tagSearch", value: tag };
    if (!isMemoListPath(location.pathname)) {
      navigate({ pathname: "/", search: `?filter=${encodeURIComponent(formatFilterParam([filter]))}` });
      return;
    }
    if (active === tag) filters.removeFilter((f) => f.factor === "tagSearch" && f.value === tag);
    else filters.setFilters([...filters.filters.filter((f) => f.factor !== "tagSearch"), filter]);
  };

  const openMenu = (tag: string, e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const subtags = directChildren(tag, tags);
    const total = subtreeCount(tag, counts);
    const isPinned = pinned.includes(tag);
    const entries: MenuEntry[] = [
      { kind: "item", text: `#${tag}${subtags ? ` ${t("tag.menu-subtags", { count: subtags })}` : ""}`, enabled: false, onSelect: () => {} },
      { kind: "separator" },
    ];
    if (!readOnly) {
      entries.push(
        { kind: "item", text: t("tag.rename"), onSelect: () => setRenaming(tag) },
        { kind: "item", text: t("tag.merge-to"), onSelect: () => setMerging(tag) },
      );
    }
    entries.push({
      kind: "item",
      text: t(isPinned ? "tag.unpin" : "tag.pin"),
      glyph: isPinned ? "unpin" : "pin",
      onSelect: () => setPinned((old) => (old.includes(tag) ? old.filter((p) => p !== tag) : [...old, tag])),
    });
    if (!readOnly) {
      entries.push({
        kind: "submenu",
        text: t("common.delete"),
        glyph: "trash",
        entries: [
          { kind: "item", text: `${t("tag.delete-strip")} — ${t("tag.delete-strip-desc", { tag, count: total })}`, onSelect: () => void ops.remove(tag, false) },
          { kind: "item", danger: true, text: `${t("tag.delete-with-notes", { count: total })} — ${t("tag.delete-with-notes-desc")}`, onSelect: () => void ops.remove(tag, true) },
        ],
      });
    }
    setMenu({ entries, at: { x: e.clientX, y: e.clientY } });
  };

  const row = (tag: string, label: string, count: number, dot: boolean, chevron?: RowProps["chevron"]) => (
    <TagRow
      key={tag}
      tag={tag}
      label={label}
      count={count}
      active={active === tag}
      compact={density === "compact"}
      dot={dot}
      onSelect={() => select(tag)}
      onMenu={(e) => openMenu(tag, e)}
      renaming={renaming === tag}
      childrenCount={directChildren(tag, tags)}
      chevron={chevron}
      onRename={(typed) => {
        setRenaming(null);
        const next = typed === null ? null : renameTarget(tag, typed);
        if (next) void ops.rename(tag, next, true);
      }}
    />
  );

  const node = (n: TagNode, label = n.key): ReactElement => {
    const open = isOpen(n.text);
    return (
      <div key={n.text} data-tag-node={n.text}>
        {row(n.text, label, n.amount, false, n.subTags.length ? { open, toggle: () => setExpanded((old) => ({ ...old, [n.text]: !open })) } : undefined)}
        {open && n.subTags.length > 0 && <div className="ml-3 border-l border-border pl-1">{n.subTags.map((c) => node(c))}</div>}
      </div>
    );
  };

  const flat = flatTagList(counts, pinned);
  const roots = asTree ? tree : null;
  const limited = limitEntries<TagNode | string>(roots ?? flat.others, showAll);
  const pinnedShown = flat.pinned;

  const settingsMenu = (e: ReactMouseEvent) => {
    const entries: MenuEntry[] = [
      { kind: "check", text: t("tag.list"), checked: !asTree, onSelect: () => setAsTree(false) },
      { kind: "check", text: t("tag.tree"), checked: asTree, onSelect: () => setAsTree(true) },
    ];
    if (asTree) entries.push({ kind: "check", text: t("tag.auto-expand-subtags"), checked: autoExpand, onSelect: () => setAutoExpand(!autoExpand) });
    entries.push(
      { kind: "separator" },
      { kind: "check", text: t("tag.comfy"), checked: density === "comfy", onSelect: () => setDensity("comfy") },
      { kind: "check", text: t("tag.compact"), checked: density === "compact", onSelect: () => setDensity("compact") },
    );
    setMenu({ entries, at: { x: e.clientX, y: e.clientY } });
  };

  return (
    <div data-testid="tag-tree" data-view={asTree ? "tree" : "list"}>
      {pinnedShown.length > 0 && (
        <section data-testid="tag-pinned" className="mb-3">
          <h3 className="px-2 pb-1 text-xs font-medium text-muted-foreground">{t("tag.pinned")}</h3>
          {pinnedShown.map((tag) => {
            const sub = asTree ? findTagNode(tree, tag) : null;
            return sub ? node(sub, tag) : row(tag, tag, counts[tag] ?? 0, !asTree);
          })}
        </section>
      )}
      <section data-testid="tag-all">
        <div className="flex items-center px-2 pb-1">
          <h3 className="flex-1 text-xs font-medium text-muted-foreground">{t("common.tags")}</h3>
          <button type="button" data-testid="tag-display-settings" aria-label={t("tag.display-settings")} className="text-xs text-muted-foreground" onClick={settingsMenu}>
            ⚙
          </button>
        </div>
        {tags.length === 0 && !readOnly && explorer.kind !== "explore" && <p className="px-2 text-xs text-muted-foreground">{t("tag.create-tags-guide")}</p>}
        {roots ? (limited.shown as TagNode[]).map((n) => node(n)) : (limited.shown as string[]).map((tag) => row(tag, tag, counts[tag] ?? 0, true))}
        {(limited.hidden > 0 || showAll) && (roots ?? flat.others).length > 8 && (
          <button type="button" data-testid="tag-show-more" className="px-2 py-1 text-xs text-muted-foreground" onClick={() => setShowAll(!showAll)}>
            {showAll ? t("tag.collapse") : t("tag.show-more", { count: limited.hidden })}
          </button>
        )}
      </section>
      {menu && <PageContextMenu entries={menu.entries} at={menu.at} onClose={() => setMenu(null)} testId="tag-menu" />}
      {merging && <MergePicker source={merging} counts={counts} onClose={() => setMerging(null)} onMerge={(dest) => void ops.rename(merging, dest)} />}
    </div>
  );
}

function MergePicker({ source, counts, onClose, onMerge }: { source: string; counts: Record<string, number>; onClose: () => void; onMerge: (dest: string) => void }) {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  const [dest, setDest] = useState<string | null>(null);
  const tags = Object.keys(counts);
  const candidates = mergeCandidates(source, tags, search);
  const count = subtreeCount(source, counts);
  const children = directChildren(source, tags);
  return (
    <Dialog open onClose={onClose} closeOnEscape width={360} labelledBy="tag-merge-title" testId="tag-merge">
      <div className="flex flex-col gap-2 p-4 text-sm">
        {dest === null ? (
          <>
            <h2 id="tag-merge-title" className="font-medium">
              {t("tag.merge-into", { source })}
            </h2>
            <input autoFocus value={search} placeholder={t("tag.merge-search-placeholder")} onChange={(e) => setSearch(e.target.value)} className="rounded border border-border px-2 py-1" />
            <div className="max-h-64 overflow-auto">
              {candidates.length === 0 ? (
                <p className="text-muted-foreground">{t("tag.merge-no-match")}</p>
              ) : (
                candidates.map((c) => (
                  <button key={c} type="button" data-merge-candidate={c} className="flex w-full justify-between rounded px-2 py-1 text-left hover:bg-secondary" onClick={() => setDest(c)}>
                    <span>#{c}</span>
                    <span className="text-muted-foreground">{counts[c] ?? 0}</span>
                  </button>
                ))
              )}
            </div>
          </>
        ) : (
          <>
            <h2 id="tag-merge-title" className="font-medium">
              {t("tag.merge-confirm-title")}
            </h2>
            <p>
              #{lastSegment(source)} ({count}) → #{lastSegment(dest)} ({counts[dest] ?? 0})
            </p>
            <p>
              {children > 0
                ? t("tag.merge-confirm-summary-with-children", { count, dest, children, total: count + (counts[dest] ?? 0) })
                : t("tag.merge-confirm-summary", { count, dest, total: count + (counts[dest] ?? 0) })}
            </p>
            <p className="text-red-600">{t("tag.merge-irreversible", { source })}</p>
            <div className="flex justify-end gap-2">
              <button type="button" className="rounded px-3 py-1 hover:bg-secondary" onClick={() => setDest(null)}>
                {t("tag.back")}
              </button>
              <button
                type="button"
                data-testid="tag-merge-action"
                className="rounded bg-primary px-3 py-1 text-primary-foreground"
                onClick={() => {
                  onClose();
                  onMerge(dest);
                }}
              >
                {t("tag.merge-action")}
              </button>
            </div>
          </>
        )}
      </div>
    </Dialog>
  );
}

