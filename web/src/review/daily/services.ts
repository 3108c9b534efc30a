// What the frame asks of the daily review, loaded on first use.
import { readAuthSnapshot } from "../../api/session/startupCache";
import { prefetchReviewCard } from "./client";
import { readReviewPrefs } from "./prefs";

/** The first card for the signed-in user's stored filter, fetched while the pointer nears the page. */
export function prefetchFirstReviewCard(): void {
  const snapshot = readAuthSnapshot();
  if (!snapshot) return;
  prefetchReviewCard(readReviewPrefs(snapshot.general ?? undefined).filter);
}
