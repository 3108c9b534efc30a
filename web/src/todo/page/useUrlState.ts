// The page's filter and day, kept in its address: a change replaces the history entry and keeps the
// other parameters and the hash.

import { useCallback, useMemo } from "react";
import { useLocation, useNavigate } from "react-router";
import type { TodoFilter } from "../filter";
import { readTodoUrl, writeTodoUrl } from "../urlState";

export function useUrlState() {
  const location = useLocation();
  const navigate = useNavigate();
  const state = useMemo(() => readTodoUrl(location.search), [location.search]);
  const set = useCallback(
    (next: { filter?: TodoFilter; day?: string | null }) => {
      const search = writeTodoUrl(location.search, { filter: next.filter ?? state.filter, day: next.day === undefined ? state.day : next.day });
      navigate({ pathname: location.pathname, search, hash: location.hash }, { replace: true });
    },
    [location, navigate, state],
  );
  return [state, set] as const;
}

