// The template fill, deterministic: a source line "Heading: text" fills that heading; the other sentences of
// the source fill the remaining headings in order, one each; headings left over are missing. A section's kind
// comes from its slot prefix in the skeleton ("- [ ] " a task, "> " a quote).
import { AiError } from "./reply.js";

const MAX_TEXT = 20_000;
const HEADING = /^#{1,6}[ \t]+/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

function field(body: unknown, name: string): string {
  const o = typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  const v = o[name];
  if (typeof v !== "string") throw new AiError(400, "invalid_argument", `${name} is required`);
  if (v.length > MAX_TEXT) throw new AiError(400, "text_too_long", `${name} is too long`);
  return v;
}

const normalise = (line: string) =>
  line
    .trim()
    .replace(/^#{1,6}[ \t]*/, "")
    .replace(/\s+/g, " ")
    .trim();

interface Section {
  heading: string;
  kind?: "todo" | "quote";
}

function sectionsOf(skeleton: string): Section[] {
  const lines = skeleton.split("\n");
  const out: Section[] = [];
  let inFence = false;
  lines.forEach((line, i) => {
    if (FENCE.test(line)) inFence = !inFence;
    if (inFence || !HEADING.test(line)) return;
    const slot = lines.slice(i + 1).find((l) => l.trim() !== "");
    const kind = slot?.startsWith("- [ ]") ? "todo" : slot?.startsWith(">") ? "quote" : undefined;
    out.push(kind ? { heading: normalise(line), kind } : { heading: normalise(line) });
  });
  return out;
}

function sentencesOf(text: string): string[] {
  return text
    .split(/(?<=[.!?。！？])\s*|\n+/)
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

export function fillTemplate(body: unknown): { slots: { heading: string; content: string; missing: boolean; kind?: string }[] } {
  const skeleton = field(body, "templateContent");
  const source = field(body, "source");
  field(body, "aiSpec");
  if (source.trim() === "") throw new AiError(422, "ai_empty", "nothing to fill the template with");
  const sections = sectionsOf(skeleton);
  const byHeading = new Map(sections.map((s) => [s.heading.toLowerCase(), s.heading]));
  const filled = new Map<string, string[]>();
  const rest: string[] = [];
  for (const line of source.split("\n")) {
    const m = /^\s*([^:：]+?)\s*[:：]\s*(.+)$/.exec(line);
    const heading = m ? byHeading.get(normalise(m[1]!).toLowerCase()) : undefined;
    if (heading) filled.set(heading, [...(filled.get(heading) ?? []), m![2]!.trim()]);
    else rest.push(...sentencesOf(line));
  }
  for (const s of sections) {
    if (filled.has(s.heading)) continue;
    const next = rest.shift();
    if (next === undefined) break;
    filled.set(s.heading, [next]);
  }
  return {
    slots: sections.map((s) => {
      const content = (filled.get(s.heading) ?? []).join("\n");
      return { heading: s.heading, content, missing: content === "", ...(s.kind ? { kind: s.kind } : {}) };
    }),
  };
}
