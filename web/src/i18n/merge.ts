/** Turns { "../locales/en/common.json": {...} } into { common: {...} }. */
export function mergeNamespaces(files: Record<string, Record<string, unknown>>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [path, content] of Object.entries(files)) {
    const ns = path.slice(path.lastIndexOf("/") + 1).replace(/\.json$/, "");
    out[ns] = content;
  }
  return out;
}
