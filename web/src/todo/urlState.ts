// The todo page's address state: "q" and "filter" as the filter grammar writes them, and "day".

import { parseStrictDate } from "../tasks";
import { formatTodoFilter, parseTodoFilter, type TodoFilter } from "./filter";

export interface TodoUrlState {
  filter: TodoFilter;
  day: string | null;
}

export function readTodoUrl(search: string): TodoUrlState {
  const params = new URLSearchParams(search.startsWith("?") ? search.slice(1) : search);
  const day = params.get("day");
  return { filter: parseTodoFilter(search), day: day && parseStrictDate(day) ? day : null };
}

/**
 * The query string with the page's state written over "q", "filter" and "day"; other parameters stay. A "#"
 * inside the filter would start the address's fragment, so it is escaped (reading decodes it back).
 */
export function writeTodoUrl(search: string, state: TodoUrlState): string {
  const kept = new URLSearchParams(search.startsWith("?") ? search.slice(1) : search);
  for (const k of ["q", "filter", "day"]) kept.delete(k);
  const parts: string[] = [];
  const own = formatTodoFilter(state.filter).replace(/^\?/, "");
  if (own) parts.push(own.replace(/#/g, "%23"));
  if (state.day) parts.push("day=" + state.day);
  const rest = kept.toString();
  if (rest) parts.push(rest);
  return parts.length ? "?" + parts.join("&") : "";
}
