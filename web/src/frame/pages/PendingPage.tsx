// Stands in for a page whose own module has not been written yet: its title, nothing else.
import { useTranslation } from "react-i18next";

export function PendingPage({ titleKey, testId }: { titleKey: string; testId: string }) {
  const { t } = useTranslation();
  return (
    <section className="mx-auto w-full max-w-3xl px-6 py-10" data-testid={`page-${testId}`}>
      <h1 className="text-2xl font-semibold text-foreground">{t(titleKey)}</h1>
    </section>
  );
}
