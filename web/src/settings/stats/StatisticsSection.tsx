// The "statistics" settings section: the same content, without day clicks leaving the settings.
import { UsageStatsContent } from "./UsageStatsContent";

export default function StatisticsSection() {
  return <UsageStatsContent dayClicks={false} />;
}
