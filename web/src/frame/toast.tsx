// Application-wide toasts: top right in wide layouts (at most 3, 3 s each), bottom centre one at a time
// in narrow ones.
import i18next from "i18next";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useMediaQuery } from "./hooks";

export type ToastKind = "info" | "success" | "error";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ToastItem {
  id: number;
  kind: ToastKind;
  message: string;
  /** Milliseconds; Infinity stays until dismissed. */
  duration: number;
  action?: ToastAction;
  /** A later toast with the same key replaces this one. */
  key?: string;
}

export const TOAST_DURATION_MS = 3000;

let items: ToastItem[] = [];
let nextId = 1;
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());

export function toast(
  message: string,
  opts: ToastOptions & { kind?: ToastKind } = {},
): number {
  const item: ToastItem = {
    id: nextId++,
    kind: opts.kind ?? "info",
    message,
    duration: opts.duration ?? TOAST_DURATION_MS,
    action: opts.action,
    key: opts.key,
  };
  items = [...items.filter((t) => opts.key === undefined || t.key !== opts.key), item];
  emit();
  return item.id;
}

export interface ToastOptions {
  duration?: number;
  action?: ToastAction;
  key?: string;
}

toast.error = (message: string, opts: ToastOptions = {}) =>
  toast(message, { ...opts, kind: "error" });
toast.success = (message: string, opts: ToastOptions = {}) =>
  toast(message, { ...opts, kind: "success" });

/** An error toast with the text of `key`, or `fallback` while the vocabulary is not loaded. */
export function showErrorMessage(key: string, fallback: string): void {
  const text = i18next.isInitialized ? i18next.t(key, { defaultValue: fallback }) : fallback;
  toast.error(typeof text === "string" && text !== key ? text : fallback);
}

export function dismissToast(id: number): void {
  items = items.filter((t) => t.id !== id);
  emit();
}

function subscribe(l: () => void) {
  listeners.add(l);
  return () => listeners.delete(l);
}

const SWIPE_PX = 48;

function ToastCard({ item }: { item: ToastItem }) {
  const start = useRef<{ x: number; y: number } | null>(null);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  useEffect(() => {
    if (!Number.isFinite(item.duration)) return;
    const timer = setTimeout(() => dismissToast(item.id), item.duration);
    return () => clearTimeout(timer);
  }, [item]);
  const tone =
    item.kind === "error" ? "border-destructive/40" : item.kind === "success" ? "border-primary/30" : "border-border";
  return (
    <div
      role="status"
      data-toast-kind={item.kind}
      className={`pointer-events-auto flex w-full items-start gap-3 rounded-lg border bg-popover px-4 py-3 text-sm text-popover-foreground shadow-lg ${tone}`}
      style={{ transform: `translate(${Math.max(0, offset.x)}px, ${Math.min(0, offset.y)}px)` }}
      onPointerDown={(e) => {
        start.current = { x: e.clientX, y: e.clientY };
      }}
      onPointerMove={(e) => {
        if (start.current) setOffset({ x: e.clientX - start.current.x, y: e.clientY - start.current.y });
      }}
      onPointerUp={() => {
        if (offset.x > SWIPE_PX || offset.y < -SWIPE_PX) dismissToast(item.id);
        start.current = null;
        setOffset({ x: 0, y: 0 });
      }}
    >
      <span className={`flex-1 break-words ${item.kind === "error" ? "text-destructive" : ""}`}>{item.message}</span>
      {item.action && (
        <button
          type="button"
          className="shrink-0 rounded-md bg-primary px-2 py-0.5 text-xs font-medium text-primary-foreground"
          onClick={() => {
            item.action!.onClick();
            dismissToast(item.id);
          }}
        >
          {item.action.label}
        </button>
      )}
      <button
        type="button"
        aria-label="×"
        className="shrink-0 text-muted-foreground hover:text-foreground"
        onClick={() => dismissToast(item.id)}
      >
        ×
      </button>
    </div>
  );
}

export function Toaster() {
  const all = useSyncExternalStore(subscribe, () => items, () => items);
  const wide = useMediaQuery("(min-width: 768px)");
  const visible = wide ? all.slice(-3) : all.slice(-1);
  if (visible.length === 0) return null;
  return (
    <div
      className={
        wide
          ? "pointer-events-none fixed top-4 right-4 z-[2147483000] flex flex-col gap-2"
          : "pointer-events-none fixed bottom-4 left-1/2 z-[2147483000] flex -translate-x-1/2 flex-col gap-2"
      }
      style={{ width: "var(--toast-max-width)" }}
      data-testid="toaster"
    >
      {visible.map((t) => (
        <ToastCard key={t.id} item={t} />
      ))}
    </div>
  );
}
