// Rules of the administrators' sections: field checks, when "save" is enabled, filters and templates.
// Plain code, no React.

/** Deep equality of plain settings values (objects, arrays, text, numbers, big integers, booleans). */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== typeof b || a === null || b === null || typeof a !== "object") return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a as object).filter((k) => k !== "$typeName");
  const kb = Object.keys(b as object).filter((k) => k !== "$typeName");
  if (ka.length !== kb.length) return false;
  return ka.every((k) => sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

/** A content length limit: a whole number of digits from 0 to 16,000; null when the text is not one. */
export function parseContentLengthLimit(text: string): number | null {
  const t = text.trim();
  if (!/^[0-9]{1,6}$/.test(t)) return null;
  const n = Number(t);
  return n <= 16_000 ? n : null;
}

/** Splits at commas (also the full-width one) and white space; keeps positive whole numbers only. */
export function parseExcludedIds(text: string): number[] {
  const out: number[] = [];
  for (const part of text.split(/[,，\s]+/)) {
    if (/^[1-9][0-9]{0,15}$/.test(part) && !out.includes(Number(part))) out.push(Number(part));
  }
  return out;
}

export function addReaction(list: readonly string[], text: string): string[] {
  const t = text.trim();
  if (!t || list.includes(t)) return [...list];
  return [...list, t];
}

/** Text that is not a number counts as 0. */
export function uploadLimitMb(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

export interface StorageDraft {
  type: "DATABASE" | "LOCAL" | "S3";
  uploadLimitMb: number;
  template: string;
  s3: { accessKeyId: string; accessKeySecret: string; endpoint: string; region: string; bucket: string; usePathStyle: boolean };
}

export function storageSavable(draft: StorageDraft, loaded: StorageDraft): boolean {
  if (draft.uploadLimitMb <= 0) return false;
  if (draft.type === "LOCAL" && !draft.template.trim()) return false;
  if (draft.type === "S3") {
    const s = draft.s3;
    if (![s.accessKeyId, s.accessKeySecret, s.endpoint, s.region, s.bucket].every((x) => x.trim() !== "")) return false;
  }
  return !sameValue(draft, loaded);
}

export type IdpType = "OAUTH2" | "WECHAT";

export interface IdpDraft {
  title: string;
  identifierFilter: string;
  type: IdpType;
  oauth: {
    clientId: string;
    clientSecret: string;
    authUrl: string;
    tokenUrl: string;
    userInfoUrl: string;
    scopes: string;
    identifier: string;
    displayName: string;
    email: string;
    avatarUrl: string;
  };
  wechat: { webAppId: string; webAppSecret: string; mobileAppId: string; mobileAppSecret: string };
}

const emptyOauth = (): IdpDraft["oauth"] => ({ clientId: "", clientSecret: "", authUrl: "", tokenUrl: "", userInfoUrl: "", scopes: "", identifier: "", displayName: "", email: "", avatarUrl: "" });
const emptyWechat = (): IdpDraft["wechat"] => ({ webAppId: "", webAppSecret: "", mobileAppId: "", mobileAppSecret: "" });

export const IDP_TEMPLATES = ["GitHub", "GitLab", "Google", "WeChat", "Custom"] as const;

export function idpTemplate(name: (typeof IDP_TEMPLATES)[number]): IdpDraft {
  const base: IdpDraft = { title: name, identifierFilter: "", type: "OAUTH2", oauth: emptyOauth(), wechat: emptyWechat() };
  switch (name) {
    case "GitHub":
      base.oauth = {
        ...emptyOauth(),
        authUrl: "https://github.com/login/oauth/authorize",
        tokenUrl: "https://github.com/login/oauth/access_token",
        userInfoUrl: "https://api.github.com/user",
        scopes: "read:user",
        identifier: "login",
        displayName: "name",
        email: "email",
      };
      return base;
    case "GitLab":
      base.oauth = {
        ...emptyOauth(),
        authUrl: "https://gitlab.com/oauth/authorize",
        tokenUrl: "https://gitlab.com/oauth/token",
        userInfoUrl: "https://gitlab.com/oauth/userinfo",
        scopes: "openid",
        identifier: "name",
        displayName: "name",
        email: "email",
      };
      return base;
    case "Google":
      base.oauth = {
        ...emptyOauth(),
        authUrl: "https://accounts.google.com/o/oauth2/v2/auth",
        tokenUrl: "https://oauth2.googleapis.com/token",
        userInfoUrl: "https://www.googleapis.com/oauth2/v2/userinfo",
        scopes: "https://www.googleapis.com/auth/userinfo.email https://www.googleapis.com/auth/userinfo.profile",
        identifier: "email",
        displayName: "name",
        email: "email",
      };
      return base;
    case "WeChat":
      return { ...base, title: "微信", type: "WECHAT" };
    case "Custom":
      return { ...base, title: "" };
  }
}

export function idpSavable(d: IdpDraft, creating: boolean): boolean {
  if (!d.title.trim()) return false;
  if (d.type === "OAUTH2") {
    const o = d.oauth;
    const needed = [o.clientId, o.authUrl, o.tokenUrl, o.userInfoUrl, o.scopes, o.identifier];
    if (creating) needed.push(o.clientSecret);
    return needed.every((x) => x.trim() !== "");
  }
  return d.wechat.webAppId.trim() !== "" && (!creating || d.wechat.webAppSecret.trim() !== "");
}

/** A model server on this machine or the local network needs no key. */
export function isLocalAiHost(baseUrl: string): boolean {
  let host: string;
  try {
    host = new URL(baseUrl).hostname.toLowerCase();
  } catch {
    return false;
  }
  return host === "localhost" || host === "127.0.0.1" || host === "0.0.0.0" || host.endsWith(".local");
}

export const FEEDBACK_STATUSES = ["OPEN", "IN_PROGRESS", "RESOLVED", "CLOSED"] as const;
export const FEEDBACK_KINDS = ["SUGGESTION", "BUG", "ACCOUNT", "OTHER"] as const;

/** The list filter of the feedback inbox; "ALL" (or anything else) leaves that part out. */
export function feedbackFilter(status: string, type: string): string {
  const parts: string[] = [];
  if ((FEEDBACK_STATUSES as readonly string[]).includes(status)) parts.push(`status==${status}`);
  if ((FEEDBACK_KINDS as readonly string[]).includes(type)) parts.push(`type==${type}`);
  return parts.join(",");
}

export const NOTIFICATION_TITLE_MAX = 200;
export const NOTIFICATION_CONTENT_MAX = 2000;

/** 50 rows a page; the page number kept inside the pages there are. */
export function pageOf<T>(rows: readonly T[], page: number, size = 50): { rows: T[]; page: number; pages: number } {
  const pages = Math.max(1, Math.ceil(rows.length / size));
  const p = Math.min(Math.max(1, page), pages);
  return { rows: rows.slice((p - 1) * size, p * size), page: p, pages };
}
