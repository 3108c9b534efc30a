// The memo list filters live in the address ("filter" = factor:value pairs joined by ","); the context
// and the parameter follow each other, and the page's own changes replace the history entry.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { useLocation, useNavigate, useSearchParams } from "react-router";

export interface MemoFilter {
  factor: string;
  value: string;
}

export function parseFilterParam(param: string | null): MemoFilter[] {
  if (!param) return [];
  const out: MemoFilter[] = [];
  for (const part of param.split(",")) {
    const i = part.indexOf(":");
    if (i <= 0) continue;
    try {
      out.push({ factor: part.slice(0, i), value: decodeURIComponent(part.slice(i + 1)) });
    } catch {
      // a malformed pair is dropped
    }
  }
  return out;
}

export function formatFilterParam(filters: MemoFilter[]): string {
  return filters.map((f) => `${f.factor}:${encodeURIComponent(f.value)}`).join(",");
}

const sameFilter = (a: MemoFilter, b: MemoFilter) => a.factor === b.factor && a.value === b.value;

export interface MemoFilterContextValue {
  filters: MemoFilter[];
  shortcut: string | undefined;
  hasActiveFilters: boolean;
  getFiltersByFactor: (factor: string) => MemoFilter[];
  setFilters: (filters: MemoFilter[]) => void;
  updateFilters: (fn: (old: MemoFilter[]) => MemoFilter[], opts?: { silent?: boolean }) => void;
  addFilter: (f: MemoFilter) => void;
  removeFilter: (pred: (f: MemoFilter) => boolean) => void;
  removeFiltersByFactor: (factor: string) => void;
  clearAllFilters: () => void;
  setShortcut: (id: string | undefined) => void;
  hasFilter: (f: MemoFilter) => boolean;
}

const Ctx = createContext<MemoFilterContextValue | null>(null);

export function MemoFilterProvider({ children }: { children: ReactNode }) {
  const [params] = useSearchParams();
  const location = useLocation();
  const navigate = useNavigate();
  const [shortcut, setShortcut] = useState<string | undefined>();
  const param = params.get("filter");
  const filters = useMemo(() => parseFilterParam(param), [param]);

  const write = useCallback(
    (next: MemoFilter[], silent = false) => {
      const sp = new URLSearchParams(location.search);
      if (next.length) sp.set("filter", formatFilterParam(next));
      else sp.delete("filter");
      const search = sp.toString();
      if ((search ? `?${search}` : "") === location.search) return;
      navigate(
        { pathname: location.pathname, search: search ? `?${search}` : "", hash: location.hash },
        { replace: true, state: silent ? { silentFilterSync: true } : location.state },
      );
    },
    [location, navigate],
  );

  const value = useMemo<MemoFilterContextValue>(() => {
    const has = (f: MemoFilter) => filters.some((x) => sameFilter(x, f));
    return {
      filters,
      shortcut,
      hasActiveFilters: filters.length > 0 || shortcut !== undefined,
      getFiltersByFactor: (factor) => filters.filter((f) => f.factor === factor),
      setFilters: (next) => write(next),
      updateFilters: (fn, opts) => write(fn(filters), opts?.silent),
      addFilter: (f) => {
        if (!has(f)) write([...filters, f]);
      },
      removeFilter: (pred) => write(filters.filter((f) => !pred(f))),
      removeFiltersByFactor: (factor) => write(filters.filter((f) => f.factor !== factor)),
      clearAllFilters: () => {
        setShortcut(undefined);
        write([]);
      },
      setShortcut,
      hasFilter: has,
    };
  }, [filters, shortcut, write]);
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}

export function useMemoFilterContext(): MemoFilterContextValue {
  const ctx = useContext(Ctx);
  if (!ctx) throw new Error("useMemoFilterContext must be used within MemoFilterProvider");
  return ctx;
}
