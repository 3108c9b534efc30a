const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function deepMerge(into: Record<string, unknown>, from: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...into };
  for (const [k, v] of Object.entries(from)) out[k] = isObject(v) && isObject(out[k]) ? deepMerge(out[k] as Record<string, unknown>, v) : v;
  return out;
}

/**
 * Turns { "../locales/en/common.json": {...} } into { common: {...} }. A file named "common+part.json"
 * adds its keys to the namespace "common", so one feature can bring keys of a shared namespace in a
 * file of its own.
 */
export function mergeNamespaces(files: Record<string, Record<string, unknown>>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  // Plain code-unit order: the first localeCompare of a page loads the collation data, a good part of a frame.
  const entries = Object.entries(files).sort(([a], [b]) => Number(a.includes("+")) - Number(b.includes("+")) || (a < b ? -1 : a > b ? 1 : 0));
  for (const [path, content] of entries) {
    const ns = path.slice(path.lastIndexOf("/") + 1).replace(/\.json$/, "").split("+")[0];
    out[ns] = isObject(out[ns]) ? deepMerge(out[ns] as Record<string, unknown>, content) : content;
  }
  return out;
}
