// The update provider's plain rules: versions, the cached record, error kinds and the formats it shows.

export interface UpdateRecord {
  version: string;
  notes: string;
  pubDate: string | null;
  minSupportedVersion: string | null;
  apkUrl: string | null;
  sha256: string | null;
  size: number | null;
}

export type UpdateErrorKind =
  | "signature-invalid"
  | "network"
  | "manifest-invalid"
  | "disk-space"
  | "download-failed"
  | "install-permission"
  | "install-failed"
  | "unknown";

/** Whether `candidate` is newer than `current`: dotted digits only, part by part, a missing part counting as 0. */
export function isNewerVersion(candidate: string, current: string): boolean {
  const parse = (v: string) => (/^[0-9]+(\.[0-9]+)*$/.test(v) ? v.split(".").map((p) => BigInt(p)) : null);
  const a = parse(candidate);
  const b = parse(current);
  if (!a || !b) return false;
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0n;
    const y = b[i] ?? 0n;
    if (x !== y) return x > y;
  }
  return false;
}

export function classifyUpdateError(message: string): UpdateErrorKind {
  const m = message.toLowerCase();
  if (m.includes("signature")) return "signature-invalid";
  if (m.includes("network") || m.includes("dns") || m.includes("connect")) return "network";
  if (m.includes("manifest") || m.includes("json") || m.includes("schema")) return "manifest-invalid";
  if (m.includes("space") || m.includes("disk")) return "disk-space";
  return "unknown";
}

/** A cached record: JSON with a non-empty text `version`; other fields fall back when of the wrong type. */
export function parseCachedRecord(text: string | null): UpdateRecord | null {
  if (!text) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.version !== "string" || !o.version) return null;
  const textOrNull = (x: unknown) => (typeof x === "string" ? x : null);
  const num = typeof o.size === "number" && Number.isFinite(o.size) ? o.size : null;
  return {
    version: o.version,
    notes: typeof o.notes === "string" ? o.notes : "",
    pubDate: textOrNull(o.pubDate),
    minSupportedVersion: textOrNull(o.minSupportedVersion),
    apkUrl: textOrNull(o.apkUrl),
    sha256: textOrNull(o.sha256),
    size: num,
  };
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** Year-month-day in local time; a date that does not parse is shown as given, none as "". */
export function formatReleaseDate(date: string | null): string {
  if (!date) return "";
  const d = new Date(date);
  if (Number.isNaN(d.getTime())) return date;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** A download's share done, rounded, at most 100. */
export function percent(downloaded: number, total: number | null): number | null {
  if (!total || total <= 0) return null;
  return Math.min(100, Math.round((downloaded / total) * 100));
}
