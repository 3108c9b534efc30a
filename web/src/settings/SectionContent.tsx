// One section of the catalog, as the panel and the page show it, scrolled to its anchor after the first
// frame.
import { Suspense, lazy, useEffect, type ComponentType } from "react";
import { ANCHOR_ELEMENT_IDS } from "./catalog";
import { PreferenceSection } from "./PreferenceSection";
import { ThemeSection } from "./ThemeSection";

const AccountSection = lazy(() => import("./account/AccountSection"));
const AboutSection = lazy(() => import("./about/AboutSection"));
const StatisticsSection = lazy(() => import("./stats/StatisticsSection"));
const TemplatesSection = lazy(() => import("../templates/TemplatesSection"));
const ShortcutsSection = lazy(() => import("./ShortcutsSection"));
const DataSection = lazy(() => import("./data/DataSection"));
const WebClipSection = lazy(() => import("./integrations/WebClipSection"));
const DeveloperSection = lazy(() => import("./integrations/DeveloperSection"));
const DailyReviewSection = lazy(() => import("./review/DailyReviewSection"));
const MemberSection = lazy(() => import("./admin/MemberSection"));
const OpsStatsSection = lazy(() => import("./admin/OpsStatsSection"));
const SsoSection = lazy(() => import("./admin/SsoSection"));
const AiServiceSection = lazy(() => import("./admin/AiServiceSection"));
const SystemSection = lazy(() => import("./admin/InstanceSections").then((m) => ({ default: m.SystemSection })));
const MemoRelatedSection = lazy(() => import("./admin/InstanceSections").then((m) => ({ default: m.MemoRelatedSection })));
const StorageSection = lazy(() => import("./admin/InstanceSections").then((m) => ({ default: m.StorageSection })));
const NotificationSection = lazy(() => import("./admin/NotifySections").then((m) => ({ default: m.NotificationSection })));
const FeedbackInboxSection = lazy(() => import("./admin/NotifySections").then((m) => ({ default: m.FeedbackInboxSection })));

/** The sections built here; sections of other parts add themselves to this table. */
const SECTIONS: Record<string, ComponentType> = {
  preference: PreferenceSection,
  theme: ThemeSection,
  "my-account": AccountSection,
  about: AboutSection,
  statistics: StatisticsSection,
  templates: TemplatesSection,
  "keyboard-shortcuts": ShortcutsSection,
  "data-export": DataSection,
  "web-clip": WebClipSection,
  developer: DeveloperSection,
  "daily-review": DailyReviewSection,
  member: MemberSection,
  "ops-stats": OpsStatsSection,
  system: SystemSection,
  "memo-related": MemoRelatedSection,
  storage: StorageSection,
  sso: SsoSection,
  "ai-tags": AiServiceSection,
  notification: NotificationSection,
  feedback: FeedbackInboxSection,
};

export function scrollToAnchor(anchor: string | undefined): () => void {
  if (!anchor) return () => {};
  const id = ANCHOR_ELEMENT_IDS[anchor] ?? anchor;
  let tries = 0;
  let frame = 0;
  // The section (or its lazy chunk) may not have drawn its anchor yet: look again on the next frames.
  const look = () => {
    const el = document.getElementById(id);
    if (el) el.scrollIntoView({ block: "start" });
    else if (tries++ < 60) frame = requestAnimationFrame(look);
  };
  frame = requestAnimationFrame(look);
  return () => cancelAnimationFrame(frame);
}

export function SectionContent({ section, scrollTarget }: { section: string; scrollTarget?: string }) {
  const Section = SECTIONS[section];
  useEffect(() => scrollToAnchor(scrollTarget), [section, scrollTarget]);
  if (!Section) return null;
  return (
    <Suspense fallback={null}>
      <Section />
    </Suspense>
  );
}

export default SectionContent;
