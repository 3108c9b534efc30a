import { Link } from "react-router";
import { useTranslation } from "react-i18next";

function StatusPage({ code, text, testId }: { code: string; text: string; testId: string }) {
  const { t } = useTranslation();
  return (
    <div className="flex min-h-screen w-full flex-col items-center justify-center gap-3 bg-background text-foreground" data-testid={testId}>
      <p className="text-6xl font-semibold text-muted-foreground">{code}</p>
      <p className="text-base">{text}</p>
      <Link to="/" className="mt-2 text-sm text-primary hover:underline">
        {t("router.go-to-home")}
      </Link>
    </div>
  );
}

export function NotFoundPage() {
  return <StatusPage code="404" text="The page you are looking for can't be found." testId="page-not-found" />;
}

export function PermissionDeniedPage() {
  return <StatusPage code="403" text="Permission denied" testId="page-permission-denied" />;
}
