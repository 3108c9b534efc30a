// Small pieces the insight views share.
import type { ReactNode } from "react";
import { emphasisParts, spanParts } from "./model";

export function Emphasised({ text }: { text: string }) {
  return (
    <>
      {emphasisParts(text).map((p, i) => (p.strong ? <strong key={i} className="font-semibold text-primary">{p.text}</strong> : <span key={i}>{p.text}</span>))}
    </>
  );
}

export function Spanned({ text, span }: { text: string; span: string }) {
  return (
    <>
      {spanParts(text, span).map((p, i) => (p.strong ? <strong key={i} className="font-semibold text-primary">{p.text}</strong> : <span key={i}>{p.text}</span>))}
    </>
  );
}

export function Bar({ percent, accent = false, testId }: { percent: number; accent?: boolean; testId?: string }) {
  return (
    <div className="h-1.5 w-full overflow-hidden rounded-full bg-muted" data-testid={testId} data-percent={percent}>
      <div className={`h-full rounded-full ${accent ? "bg-primary" : "bg-foreground/40"}`} style={{ width: `${percent}%` }} />
    </div>
  );
}

export function Section({ title, children, id, testId }: { title: ReactNode; children: ReactNode; id?: string; testId?: string }) {
  return (
    <section id={id} className="flex flex-col gap-3 rounded-xl border border-border p-4" data-testid={testId}>
      <h2 className="text-sm font-semibold">{title}</h2>
      {children}
    </section>
  );
}

export const btn = "rounded-md border border-border px-3 py-1.5 text-sm hover:bg-muted disabled:opacity-50";
export const primaryBtn = "rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50";
