// What the template check found, as the create and save dialogs show it: the passed line, the blank-line
// note with its fix, and the blocking issues one per line.

import { useTranslation } from "react-i18next";
import { runeCount } from "./expand";
import { MAX_SKELETON_RUNES, type SkeletonIssue } from "./skeleton";

export function splitIssues(issues: SkeletonIssue[]): { gaps: SkeletonIssue[]; blocking: SkeletonIssue[] } {
  return { gaps: issues.filter((i) => i.code === "block-gap"), blocking: issues.filter((i) => i.code !== "block-gap") };
}

export function SkeletonChecks(props: { text: string; issues: SkeletonIssue[]; onFixGaps?: () => void; showPassed?: boolean }) {
  const { t } = useTranslation();
  const { gaps, blocking } = splitIssues(props.issues);
  return (
    <div className="space-y-1 text-xs" data-testid="skeleton-checks">
      {props.issues.length === 0 && props.showPassed !== false && (
        <p data-testid="skeleton-passed" className="text-muted-foreground">
          {t("template.save.checks", { runes: runeCount(props.text), max: MAX_SKELETON_RUNES })}
        </p>
      )}
      {gaps.length > 0 && (
        <div className="flex items-center gap-2">
          <p data-testid="skeleton-gaps" className="text-muted-foreground">
            {t("template.save.gap-note", { count: gaps.length })}
          </p>
          {props.onFixGaps && (
            <button type="button" data-testid="skeleton-fix-gaps" onClick={props.onFixGaps} className="rounded border border-border px-2 py-0.5 hover:bg-muted">
              {t("template.save.fix-gaps", { count: gaps.length })}
            </button>
          )}
        </div>
      )}
      {blocking.length > 0 && (
        <div data-testid="skeleton-blocked" className="text-destructive">
          <p>{t("template.save.blocked", { count: blocking.length })}</p>
          <ul>
            {blocking.map((issue, i) => (
              <li key={i} data-testid="skeleton-issue">
                {issue.line > 0 ? t("template.save.issue-line", { line: issue.line, hint: issue.hint }) : t("template.save.issue-whole", { hint: issue.hint })}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
