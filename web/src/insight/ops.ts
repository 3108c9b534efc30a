// What the page hands its views: the operations of the page and the shared error text.
import { useSyncExternalStore } from "react";
import type { TFunction } from "i18next";
import { aiErrorMessage } from "../ai/errors";
import type { AskContext, AskConversations } from "./ask";
import type { InsightStat } from "./model";
import type { Week } from "./week";

export interface PageOps {
  now: Date;
  current: Week;
  /** Whether this week already has a stored insight (its generation then forces). */
  currentHasInsight: boolean;
  stats: InsightStat[];
  generate(week: Week, o: { force: boolean; knownCount: number }): void;
  openLastWeek(): void;
  openStat(stat: InsightStat): void;
  openWeek(week: Week): void;
  openInProgress(): void;
  openArchive(): void;
  ask(ctx: AskContext): void;
  weekMemos(week: Week, count: number): void;
  openLegacy(stat: InsightStat): void;
  openSaved(): void;
}

export function errorText(t: TFunction, e: unknown, fallbackKey: string): string {
  return aiErrorMessage(t, e, fallbackKey);
}

export function useConversation(conversations: AskConversations, key: string) {
  return useSyncExternalStore(conversations.subscribe, () => conversations.get(key));
}
