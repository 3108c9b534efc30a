// The what's-new notice compares the newest built-in release notes with the version last seen here.
export const WHATS_NEW_KEY = "whats-new-seen-version";
export const WHATS_NEW_DELAY_MS = 1500;

/** The newest version of the release notes built into the front end. */
export const LATEST_RELEASE_NOTES_VERSION = "1.7.6";

/** "silent": store without a notice; "none": nothing to do; "notify": store and show after the delay. */
export function whatsNewDecision(stored: string | null, latest: string): "silent" | "none" | "notify" {
  if (stored === null) return "silent";
  return stored === latest ? "none" : "notify";
}
