// The page's one error reporter: logs the context and shows an error toast.
import { t } from "../i18n";
import { toast } from "./toast";

export function reportError(context: string, error: unknown, fallbackKey = "message.error"): void {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  console.error(`${context}: ${message}`, error);
  toast.error(message && /[\u3400-\u9fff]/.test(message) ? message : t(fallbackKey));
}
