// The web clip dialog's small rules: which text is an address, which sites need the reader's own
// sign-in or carry no article, and the one message for a saved clip's warnings.
import type { CaptureWarning } from "@quorvale/proto";
import { isTestBuild } from "../platform/bridge";

export interface UnsupportedClipSite {
  label: string;
  hosts: string[];
}

/** Sites whose pages the server reads only with the reader's sign-in: Zhihu and Xiaohongshu (and its short links). */
export const SIGNIN_CLIP_HOSTS: readonly string[] = ["zhihu.com", "xiaohongshu.com", "xhslink.com", "xhs.cn"];

/** Apps whose pages carry no readable article. */
export const UNSUPPORTED_CLIP_SITES: readonly UnsupportedClipSite[] = [{ label: "抖音", hosts: ["douyin.com", "iesdouyin.com"] }];

/** Test builds may list fixture hosts as sign-in sites (local storage, a comma-separated list). */
export const TEST_SIGNIN_HOSTS_KEY = "qv-test-clip-signin-hosts";

function signinHosts(): readonly string[] {
  if (!isTestBuild()) return SIGNIN_CLIP_HOSTS;
  let extra = "";
  try {
    extra = localStorage.getItem(TEST_SIGNIN_HOSTS_KEY) ?? "";
  } catch {
    // no storage: the built-in list
  }
  return [...SIGNIN_CLIP_HOSTS, ...extra.split(",").map((h) => h.trim().toLowerCase()).filter(Boolean)];
}

const ADDRESS = /^https?:\/\/\S+$/i;
const ADDRESS_IN_TEXT = /https?:\/\/[A-Za-z0-9\-._~:/?#[\]@!$&'()*+,;=%]+/i;

/** The trimmed text is one http(s) address without white space. */
export function isValidClipAddress(text: string): boolean {
  return ADDRESS.test(text.trim());
}

/** The address in a pasted text: the whole text without white space when that is one, else the first address in it. */
export function extractClipUrl(text: string): string | undefined {
  const joined = text.replace(/\s+/g, "");
  if (isValidClipAddress(joined)) return joined;
  return ADDRESS_IN_TEXT.exec(text)?.[0];
}

function hostOf(address: string): string | undefined {
  try {
    return new URL(address).hostname.toLowerCase();
  } catch {
    return undefined;
  }
}

function hostMatches(host: string, entries: readonly string[]): boolean {
  return entries.some((e) => host === e || host.endsWith(`.${e}`));
}

export function needsSigninCapture(address: string, hosts: readonly string[] = signinHosts()): boolean {
  const host = hostOf(address);
  return !!host && hostMatches(host, hosts);
}

export function unsupportedClipSite(address: string, sites: readonly UnsupportedClipSite[] = UNSUPPORTED_CLIP_SITES): UnsupportedClipSite | undefined {
  const host = hostOf(address);
  return host ? sites.find((s) => hostMatches(host, s.hosts)) : undefined;
}

/** The one neutral toast text for a saved clip's warnings, or nothing. */
export function clipWarningsMessage(warnings: readonly Pick<CaptureWarning, "code">[], t: (key: string) => string): string | undefined {
  const texts: string[] = [];
  if (warnings.some((w) => w.code !== "existing_note_not_modified")) texts.push(t("editor.clip-panel.warning-media"));
  if (warnings.some((w) => w.code === "existing_note_not_modified")) texts.push(t("editor.clip-panel.warning-existing-note"));
  return texts.length ? texts.join(" ") : undefined;
}
