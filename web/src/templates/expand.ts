// Turning a skeleton into the text of a new memo, and the short facts pickers show about a template.

import { BUILTIN_PREFIX, builtinSkeleton, findBuiltin, type TemplateLocale } from "./builtins";

export const HEADING_LINE = /^#{1,6}[ \t]+/;
const TASK_LINE = /^- \[[ x]\] /;

export interface Expanded {
  text: string;
  /** In UTF-16 code units, as the editor counts. */
  caretOffset: number;
}

export function expandTemplate(skeleton: string, vars: { date: string; title?: string }): Expanded {
  const text = skeleton.replace(/\{\{\s*date\s*\}\}/g, () => vars.date).replace(/\{\{\s*title\s*\}\}/g, () => vars.title ?? "");
  const lines = text.split("\n");
  const starts: number[] = [];
  let at = 0;
  for (const line of lines) {
    starts.push(at);
    at += line.length + 1;
  }
  const first = lines.findIndex((l) => HEADING_LINE.test(l));
  if (first < 0) return { text, caretOffset: text.length };
  let next = first + 1;
  if (next < lines.length && lines[next] === "") next++;
  if (next < lines.length && !HEADING_LINE.test(lines[next]!)) return { text, caretOffset: starts[next]! };
  return { text, caretOffset: starts[first]! + lines[first]!.length };
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

export function todayString(now: Date = new Date()): string {
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** At most `limit` code points. */
export function cutRunes(text: string, limit: number): string {
  const runes = Array.from(text);
  return runes.length <= limit ? text : runes.slice(0, limit).join("");
}

export function runeCount(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

/** The first text line without its heading or list mark, cut to `limit` code points. */
export function templateDescription(content: string, limit: number): string {
  const line = content.split("\n").find((l) => l.trim() !== "");
  if (line === undefined) return "";
  const bare = line
    .replace(/^\s*#{1,6}\s+/, "")
    .replace(/^\s*(?:[-*+]|\d+\.)\s+(?:\[[ xX]\]\s+)?/, "")
    .trim();
  return cutRunes(bare, limit);
}

export function templateSlotCount(content: string): number {
  const lines = content.split("\n");
  const headings = lines.filter((l) => HEADING_LINE.test(l)).length;
  return headings > 0 ? headings : lines.filter((l) => TASK_LINE.test(l)).length;
}

export interface TemplateRef {
  id: string;
  name: string;
}

export interface TemplateListLike {
  templates: { name: string; title: string; content: string }[];
  defaultTemplates: { scenario: string; templateId: string }[];
}

/** The seed of a blank new memo from the default bound to the scenario "new", or null for a blank one. */
export function resolveDefaultTemplate(opts: {
  snapshot: TemplateListLike | null | undefined;
  locale: TemplateLocale;
  builtinName?: (id: string) => string | undefined;
  date?: string;
}): { seed: string; caret: number; template: TemplateRef } | null {
  const binding = opts.snapshot?.defaultTemplates.find((d) => d.scenario === "new");
  if (!binding || !binding.templateId) return null;
  const date = opts.date ?? todayString();
  if (binding.templateId.startsWith(BUILTIN_PREFIX)) {
    const b = findBuiltin(binding.templateId.slice(BUILTIN_PREFIX.length));
    if (!b) return null;
    const { text, caretOffset } = expandTemplate(builtinSkeleton(b, opts.locale), { date });
    return { seed: text, caret: caretOffset, template: { id: b.id, name: opts.builtinName?.(b.id) || b.id } };
  }
  const own = opts.snapshot?.templates.find((t) => t.name === binding.templateId);
  if (!own) return null;
  const { text, caretOffset } = expandTemplate(own.content, { date });
  return { seed: text, caret: caretOffset, template: { id: own.name, name: own.title } };
}

/** What the new-memo menus hand to the workspace's compose for a picked template. */
export function seedFromTemplate(item: { id: string; name: string; skeleton: string }, date: string = todayString()): { seed: string; caret: number; template: TemplateRef } {
  const { text, caretOffset } = expandTemplate(item.skeleton, { date });
  return { seed: text, caret: caretOffset, template: { id: item.id, name: item.name } };
}
