// The template picker: the groups as one keyboard list with a preview of the active item's structure, as a
// panel and inside a popover.

import { Fragment, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useMediaQuery } from "../frame/hooks";
import type { PickerGroup, PickerItem } from "./groups";
import { TemplateIcon } from "./icons";

export type PickerMode = "create" | "fill";

export interface TemplatePickerPanelProps {
  groups: PickerGroup[];
  onBack: () => void;
  onPick: (item: PickerItem) => void;
  dense?: boolean;
  mode?: PickerMode;
  notice?: string;
  hint?: string;
  hideFooter?: boolean;
  /** The structure column beside the list (narrow submenus leave it out). */
  preview?: boolean;
  /** Take the focus on opening (a submenu opened by the pointer leaves it where it is). */
  autoFocus?: boolean;
}

export type PreviewRow = { kind: "heading" | "todo" | "quote" | "meta" | "para"; text: string };

/** Up to 9 rows describing a skeleton, one per non-blank line. */
export function previewRows(skeleton: string): PreviewRow[] {
  const rows: PreviewRow[] = [];
  for (const line of skeleton.split("\n")) {
    if (line.trim() === "") continue;
    if (line.startsWith("### ")) rows.push({ kind: "heading", text: line.slice(4) });
    else if (/^#{1,6} /.test(line)) rows.push({ kind: "heading", text: line.replace(/^#{1,6} /, "") });
    else if (line.startsWith("- [ ] ")) rows.push({ kind: "todo", text: line.slice(6) });
    else if (line.startsWith("> ")) rows.push({ kind: "quote", text: line.slice(2) });
    else if (line.includes("{{date}}")) rows.push({ kind: "meta", text: line });
    else rows.push({ kind: "para", text: line });
    if (rows.length === 9) break;
  }
  return rows;
}

function Preview({ item }: { item: PickerItem | undefined }) {
  const { t } = useTranslation();
  const rows = item ? previewRows(item.skeleton) : [];
  return (
    <div data-testid="template-preview" className="w-[200px] shrink-0 border-l border-border px-3 py-2 text-xs">
      <div className="mb-2 font-medium text-muted-foreground">{t("template.picker.structure")}</div>
      {rows.map((r, i) => (
        <div key={i} data-row-kind={r.kind} className="mb-1 truncate">
          {r.kind === "heading" ? (
            <span className="font-medium">{r.text}</span>
          ) : r.kind === "todo" ? (
            <span className="text-muted-foreground">☐ {r.text}</span>
          ) : r.kind === "quote" ? (
            <span className="border-l-2 border-border pl-1 text-muted-foreground">{r.text || "…"}</span>
          ) : r.kind === "meta" ? (
            <span className="text-muted-foreground">{r.text}</span>
          ) : (
            <span className="block h-1.5 w-3/4 rounded bg-muted" />
          )}
        </div>
      ))}
    </div>
  );
}

export function TemplatePickerPanel(props: TemplatePickerPanelProps) {
  const { t } = useTranslation();
  const { groups, onBack, onPick, dense, mode = "create", notice, hint, hideFooter, preview = true, autoFocus = true } = props;
  const flat = useMemo(() => groups.flatMap((g) => g.items), [groups]);
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const wide = useMediaQuery("(min-width: 480px)");
  useEffect(() => {
    if (autoFocus) root.current?.focus({ preventScroll: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    if (active >= flat.length) setActive(0);
  }, [active, flat.length]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (flat.length === 0) return;
      const step = e.key === "ArrowDown" ? 1 : -1;
      setActive((i) => (i + step + flat.length) % flat.length);
    } else if (e.key === "Enter") {
      e.preventDefault();
      const item = flat[active];
      if (item) onPick(item);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onBack();
    }
  };

  let index = 0;
  return (
    <div
      ref={root}
      role="menu"
      tabIndex={-1}
      aria-label={t(mode === "fill" ? "editor.fill-template" : "quick-create.from-template")}
      data-testid="template-picker"
      onKeyDown={onKeyDown}
      className="flex flex-col text-sm outline-none"
    >
      {(notice || hint) && (
        <div className="px-3 pt-2 text-xs text-muted-foreground">
          {notice && <p data-testid="template-picker-notice">{notice}</p>}
          {hint && <p data-testid="template-picker-hint">{hint}</p>}
        </div>
      )}
      <div className="flex min-h-0">
        <div className={`min-w-0 flex-1 overflow-y-auto ${dense ? "max-h-72" : "max-h-96"} py-1`}>
          {groups.map((group, gi) => (
            <Fragment key={group.key}>
              {gi > 0 && <div role="separator" className="my-1 h-px bg-border" />}
              {group.key !== "builtin" && <div className="px-3 py-1 text-xs font-medium text-muted-foreground">{group.label}</div>}
              {group.items.length === 0 && <div className="px-3 py-2 text-xs text-muted-foreground">{t("template.picker.empty")}</div>}
              {group.items.map((item) => {
                const i = index++;
                return (
                  <button
                    key={item.id}
                    type="button"
                    role="menuitem"
                    tabIndex={-1}
                    data-testid="template-picker-item"
                    data-template-id={item.id}
                    data-active={i === active ? "true" : undefined}
                    onMouseEnter={() => setActive(i)}
                    onClick={() => onPick(item)}
                    className={`flex w-full items-start gap-2 px-3 text-left ${dense ? "py-1" : "py-2"} ${i === active ? "bg-muted" : ""}`}
                  >
                    <TemplateIcon id={item.builtin ? item.id : "mine"} className="mt-0.5 shrink-0" />
                    <span className="min-w-0 flex-1">
                      <span className="flex items-center gap-2">
                        <span className="truncate font-medium">{item.name}</span>
                        {item.pending && (
                          <span data-testid="template-pending" className="rounded bg-muted px-1 text-[10px] text-muted-foreground">
                            {t("template.sync.pending")}
                          </span>
                        )}
                      </span>
                      <span className="block truncate text-xs text-muted-foreground">{item.description}</span>
                    </span>
                  </button>
                );
              })}
            </Fragment>
          ))}
        </div>
        {wide && preview && <Preview item={flat[active]} />}
      </div>
      {!hideFooter && (
        <div className="flex items-center justify-between gap-2 border-t border-border px-3 py-1.5 text-xs text-muted-foreground">
          <button type="button" data-testid="template-picker-back" onClick={onBack} className="hover:text-foreground">
            {t("template.picker.back")}
          </button>
          <span>{t(mode === "fill" ? "template.picker.mode.fill" : "template.picker.mode.create")}</span>
          <span>{t(mode === "fill" ? "template.picker.hint-fill" : "template.picker.hint")}</span>
        </div>
      )}
    </div>
  );
}

export interface TemplatePickerPopoverProps extends TemplatePickerPanelProps {
  open: boolean;
  /** The element the popover hangs from. */
  anchor: ReactNode;
  side?: "top" | "bottom";
  align?: "start" | "end";
  sideOffset?: number;
  preventCloseAutoFocus?: boolean;
  onOpenChange: (open: boolean) => void;
}

/** The picker in a popover beside its anchor; Escape inside goes back rather than closing it. */
export function TemplatePickerPopover(props: TemplatePickerPopoverProps) {
  const { open, anchor, side = "bottom", align = "start", sideOffset = 8, preventCloseAutoFocus, onOpenChange, ...panel } = props;
  const box = useRef<HTMLDivElement>(null);
  const returnTo = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (!open) return;
    returnTo.current = document.activeElement as HTMLElement | null;
    const onDown = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onOpenChange(false);
    };
    document.addEventListener("pointerdown", onDown);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      if (!preventCloseAutoFocus) returnTo.current?.focus?.();
    };
  }, [open, onOpenChange, preventCloseAutoFocus]);
  return (
    <div ref={box} className="relative inline-flex">
      {anchor}
      {open && (
        <div
          data-testid="template-picker-popover"
          className="absolute z-50 w-[min(420px,calc(100vw-16px))] rounded-lg border border-border bg-popover text-popover-foreground shadow-lg min-[480px]:min-w-[420px]"
          style={{
            [side === "top" ? "bottom" : "top"]: `calc(100% + ${sideOffset}px)`,
            [align === "end" ? "right" : "left"]: 0,
          }}
        >
          <TemplatePickerPanel {...panel} />
        </div>
      )}
    </div>
  );
}
