import { Component, type ErrorInfo, type ReactNode } from "react";
import { t } from "../i18n";

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error("ErrorBoundary caught an error:", error, info.componentStack);
  }

  private reload = () => {
    this.setState({ error: null });
    window.location.reload();
  };

  override render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="flex min-h-screen w-full items-center justify-center bg-background p-6 text-foreground" data-testid="error-boundary">
        <div className="w-full max-w-md rounded-xl border border-border bg-card p-6 shadow-lg">
          <h1 className="text-lg font-semibold">{t("error.something-went-wrong")}</h1>
          <p className="mt-2 text-sm text-muted-foreground">{t("error.unexpected-error")}</p>
          <details className="mt-4 text-sm">
            <summary className="cursor-pointer text-muted-foreground">{t("error.error-details")}</summary>
            <pre className="mt-2 max-h-48 overflow-auto rounded-md bg-muted p-3 text-xs whitespace-pre-wrap">{error.message}</pre>
          </details>
          <button
            type="button"
            className="mt-5 w-full rounded-md bg-primary px-4 py-2 text-sm font-medium text-primary-foreground"
            onClick={this.reload}
          >
            {t("error.reload-application")}
          </button>
        </div>
      </div>
    );
  }
}
