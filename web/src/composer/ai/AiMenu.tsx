// The toolbar's AI menu: polish (its hint names the scope and counts its characters when the menu opens) and
// tag recommendation. The button never takes the focus from the editor.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { EditorActions } from "../../editor/host";
import { visibleCharCount } from "../desk/assist";

export function aiScopeHint(actions: EditorActions | null): { key: "editor.ai-scope-selection" | "editor.ai-scope-whole"; count: number } {
  if (!actions) return { key: "editor.ai-scope-whole", count: 0 };
  const selected = actions.getSelectedContent();
  if (selected.trim() !== "") return { key: "editor.ai-scope-selection", count: visibleCharCount(selected) };
  return { key: "editor.ai-scope-whole", count: visibleCharCount(actions.getContent()) };
}

export function AiMenu(props: { actions: () => EditorActions | null; onPolish: () => void; onRecommendTags: () => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<ReturnType<typeof aiScopeHint> | null>(null);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(null);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);

  const choose = (run: () => void) => {
    setOpen(null);
    run();
    props.actions()?.focus();
  };

  return (
    <div ref={root} className="relative">
      <button
        type="button"
        data-testid="toolbar-ai"
        aria-haspopup="menu"
        aria-expanded={!!open}
        className="rounded-md px-2 py-1 text-sm hover:bg-secondary"
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => setOpen(open ? null : aiScopeHint(props.actions()))}
      >
        {t("editor.ai")}
      </button>
      {open && (
        <div role="menu" data-testid="toolbar-ai-menu" className="absolute bottom-full right-0 z-40 mb-1 w-56 rounded-lg border border-border bg-popover p-1 shadow-lg" onMouseDown={(e) => e.preventDefault()}>
          <button type="button" role="menuitem" data-testid="ai-polish" className="flex w-full flex-col rounded-md px-2 py-1 text-left hover:bg-secondary" onClick={() => choose(props.onPolish)}>
            <span className="text-sm">{t("editor.ai-polish")}</span>
            <span className="text-xs text-muted-foreground" data-testid="ai-polish-scope">
              {t(open.key, { count: open.count })}
            </span>
          </button>
          <button type="button" role="menuitem" data-testid="ai-tag-recommend" className="flex w-full flex-col rounded-md px-2 py-1 text-left hover:bg-secondary" onClick={() => choose(props.onRecommendTags)}>
            <span className="text-sm">{t("editor.ai-tag-recommend")}</span>
            <span className="text-xs text-muted-foreground">{t("editor.ai-tag-recommend-hint")}</span>
          </button>
        </div>
      )}
    </div>
  );
}
