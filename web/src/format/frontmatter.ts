// Frontmatter properties: a small YAML-like block of «key: value» lines at the top of a memo.
// The parser never throws; what it cannot read is reported as an error line and the block is read-only.

import { lineEnding, trimTrailingLineBreaks } from "./internal";

export { lineEnding };

export interface LineRecord {
  start: number;
  /** After the line break, or the text length for a last line without one. */
  end: number;
  /** Without the line break and without a "\r" before it. */
  text: string;
  eol: "\r\n" | "\n" | "";
}

/** Splits at every "\n"; the empty text has no lines (nor does an empty tail after a final "\n"). */
export function splitLinesWithOffsets(text: string, maxLines = Infinity, from = 0): LineRecord[] {
  const out: LineRecord[] = [];
  const t = typeof text === "string" ? text : "";
  let start = from;
  while (start < t.length && out.length < maxLines) {
    const nl = t.indexOf("\n", start);
    if (nl === -1) {
      out.push({ start, end: t.length, text: t.slice(start), eol: "" });
      break;
    }
    const cr = nl > start && t.charCodeAt(nl - 1) === 13;
    out.push({ start, end: nl + 1, text: t.slice(start, cr ? nl - 1 : nl), eol: cr ? "\r\n" : "\n" });
    start = nl + 1;
  }
  return out;
}

export type PropertyForm = "scalar" | "inline-array" | "block-sequence" | "multiline" | "duplicate";

export interface PropertyEntry {
  key: string;
  value: string | string[];
  from: number;
  to: number;
  raw: string;
  known: boolean;
  editable: boolean;
  form: PropertyForm;
  quote: "" | "'" | '"';
  valuePrefix: string;
  itemIndent: string;
  eol: "\r\n" | "\n" | "";
}

export interface FrontmatterError {
  /** 1-based line number in the text. */
  line: number;
  code: "bad-line" | "unclosed-bracket";
}

export interface FrontmatterResult {
  kind: "none" | "ok" | "broken";
  rawBlock: string;
  from: number;
  to: number;
  entries: PropertyEntry[];
  body: string;
  error?: FrontmatterError;
}

export const KNOWN_PROPERTY_KEYS = ["title", "tags", "source", "created", "ai"] as const;

const KEY_LINE = /^([\w\u3400-\u9fff-]+)[ \t]*:([ \t]*)(.*)$/u;
const SEQ_ITEM = /^([ \t]*)-[ \t]+(.*)$/;
const BLOCK_SCALAR = /^[|>][+-]?$/;
const MAX_CLOSE_INDEX = 200;

const isIndented = (s: string) => s.startsWith(" ") || s.startsWith("\t");
const isBlankLine = (s: string) => s.trim() === "";
const isComment = (s: string) => s.trimStart().startsWith("#");

function entryEol(text: string, to: number): "\r\n" | "\n" | "" {
  if (to >= 2 && text.slice(to - 2, to) === "\r\n") return "\r\n";
  if (to >= 1 && text[to - 1] === "\n") return "\n";
  return "";
}

function unquoteScalar(raw: string): { value: string; quote: "" | "'" | '"' } {
  const v = raw.trim();
  if (v.length >= 2 && v.startsWith('"') && v.endsWith('"')) {
    return { value: v.slice(1, -1).replace(/\\"/g, '"').replace(/\\\\/g, "\\"), quote: '"' };
  }
  if (v.length >= 2 && v.startsWith("'") && v.endsWith("'")) {
    return { value: v.slice(1, -1).replace(/''/g, "'"), quote: "'" };
  }
  return { value: v, quote: "" };
}

function splitInlineArray(inside: string): string[] {
  if (inside.trim() === "") return [];
  const items: string[] = [];
  let cur = "";
  let q = "";
  for (const ch of inside) {
    if (q) {
      if (ch === q) q = "";
      else cur += ch;
    } else if (ch === "'" || ch === '"') {
      q = ch;
    } else if (ch === ",") {
      items.push(cur.trim());
      cur = "";
    } else {
      cur += ch;
    }
  }
  items.push(cur.trim());
  return items;
}

function noneResult(text: string, bom: number): FrontmatterResult {
  return { kind: "none", rawBlock: "", from: bom, to: bom, entries: [], body: text };
}

/** Parses the frontmatter block at the top of the text. */
export function parseFrontmatter(text: string): FrontmatterResult {
  const t = typeof text === "string" ? text : "";
  const bom = t.charCodeAt(0) === 0xfeff ? 1 : 0;
  const first = splitLinesWithOffsets(t, 1, bom)[0];
  if (!first || first.text.trim() !== "---") return noneResult(t, bom);
  const lines = splitLinesWithOffsets(t, MAX_CLOSE_INDEX + 1, bom);
  if (lines.length < 2) return noneResult(t, bom);
  let close = -1;
  for (let i = 1; i < lines.length && i <= MAX_CLOSE_INDEX; i++) {
    const s = lines[i].text.trim();
    if (s === "---" || s === "...") {
      close = i;
      break;
    }
  }
  if (close === -1) return noneResult(t, bom);
  let hasKey = false;
  for (let i = 1; i < close && !hasKey; i++) hasKey = KEY_LINE.test(lines[i].text) || SEQ_ITEM.test(lines[i].text);
  if (!hasKey) return noneResult(t, bom);

  const entries: PropertyEntry[] = [];
  const seen = new Set<string>();
  let error: FrontmatterError | undefined;
  const fail = (i: number, code: FrontmatterError["code"]) => {
    if (!error) error = { line: t.slice(0, lines[i].start).split("\n").length, code };
  };

  // Consumes indented continuation lines (and blank lines between them) after line i; returns the last.
  const consumeIndented = (i: number): number => {
    let last = i;
    for (let j = i + 1; j < close; j++) {
      const l = lines[j].text;
      if (isIndented(l) && !isBlankLine(l)) last = j;
      else if (!isBlankLine(l)) break;
    }
    return last;
  };
  // Reads a block sequence after line i: {items, last line, blank seen before the last item}.
  const readSequence = (i: number) => {
    const items: string[] = [];
    let indent: string | null = null;
    let last = i;
    let blankBefore = false;
    let pendingBlank = false;
    for (let j = i + 1; j < close; j++) {
      const l = lines[j].text;
      if (isBlankLine(l)) {
        pendingBlank = true;
        continue;
      }
      const m = SEQ_ITEM.exec(l);
      if (!m || (indent !== null && m[1] !== indent)) break;
      if (indent === null) indent = m[1];
      if (pendingBlank) blankBefore = true;
      pendingBlank = false;
      items.push(unquoteScalar(m[2]).value);
      last = j;
    }
    return { items, last, indent: indent ?? "", blankBefore };
  };

  for (let i = 1; i < close; i++) {
    const line = lines[i];
    if (isBlankLine(line.text) || isComment(line.text)) continue;
    const m = KEY_LINE.exec(line.text);
    if (!m) {
      fail(i, "bad-line");
      continue;
    }
    const [, key, valuePrefix, rawValue] = m;
    const known = (KNOWN_PROPERTY_KEYS as readonly string[]).includes(key);
    let last = i;
    let entry: Omit<PropertyEntry, "from" | "to" | "raw" | "eol">;
    if (seen.has(key)) {
      if (BLOCK_SCALAR.test(rawValue.trim())) last = consumeIndented(i);
      else if (rawValue === "") {
        const seq = readSequence(i);
        if (seq.items.length > 0) last = seq.last;
      }
      entry = { key, value: "", known, editable: false, form: "duplicate", quote: "", valuePrefix, itemIndent: "" };
    } else if (BLOCK_SCALAR.test(rawValue.trim())) {
      last = consumeIndented(i);
      entry = {
        key,
        value: rawValue.trim(),
        known,
        editable: false,
        form: "multiline",
        quote: "",
        valuePrefix,
        itemIndent: "",
      };
    } else if (rawValue === "" && readSequence(i).items.length > 0) {
      const seq = readSequence(i);
      last = seq.last;
      entry = {
        key,
        value: seq.items,
        known,
        editable: !seq.blankBefore,
        form: "block-sequence",
        quote: "",
        valuePrefix,
        itemIndent: seq.indent,
      };
    } else {
      const trimmed = rawValue.trim();
      if (trimmed.startsWith("[") && !trimmed.endsWith("]")) {
        fail(i, "unclosed-bracket");
        entry = { key, value: trimmed, known, editable: false, form: "scalar", quote: "", valuePrefix, itemIndent: "" };
      } else if (trimmed.startsWith("[")) {
        entry = {
          key,
          value: splitInlineArray(trimmed.slice(1, -1)),
          known,
          editable: true,
          form: "inline-array",
          quote: "",
          valuePrefix,
          itemIndent: "",
        };
      } else {
        const { value, quote } = unquoteScalar(rawValue);
        entry = {
          key,
          value,
          known,
          editable: !/(?:^|\s)#/.test(rawValue),
          form: "scalar",
          quote,
          valuePrefix,
          itemIndent: "",
        };
      }
    }
    seen.add(key);
    const from = line.start;
    const to = lines[last].end;
    entries.push({ ...entry, from, to, raw: t.slice(from, to), eol: entryEol(t, to) });
    i = last;
  }

  const closing = lines[close];
  let to = closing.end;
  const next = splitLinesWithOffsets(t, 1, closing.end)[0];
  if (next && isBlankLine(next.text)) to = next.end;
  return {
    kind: error ? "broken" : "ok",
    rawBlock: t.slice(bom, closing.start + closing.text.length),
    from: bom,
    to,
    entries,
    body: t.slice(to),
    ...(error ? { error } : {}),
  };
}

const NEEDS_QUOTES = /[:#[\]{}&*!|>'"%@`]/;

/** Writes a scalar value, quoting it when YAML would read it differently. */
export function formatYamlScalar(value: string, quote: "" | "'" | '"' = ""): string {
  const v = typeof value === "string" ? value : String(value ?? "");
  if (quote === "'") return `'${v.replace(/'/g, "''")}'`;
  if (quote === '"' || v === "" || NEEDS_QUOTES.test(v) || /^\s|\s$/.test(v)) {
    return `"${v.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
  }
  return v;
}

export type PropertyChange = { key: string; value: string | string[] } | { key: string; remove: true };

// A value is written on one line: a line break inside it would end the entry and break the block.
const oneLine = (s: string) => s.replace(/\r\n?|\n/g, " ");

/**
 * An item of an inline array as written: the scalar form when the array reader gives the item back
 * from it. That reader splits at commas and knows no escapes inside quotes, so a scalar with a comma,
 * a double quote or a backslash is quoted in a form it reads: single quotes around anything without a
 * single quote (also plain YAML), else quoted runs that the reader joins ('it' "'" 's').
 */
function inlineArrayItem(item: string): string {
  const scalar = formatYamlScalar(item);
  const back = splitInlineArray(scalar);
  if (back.length === 1 && back[0] === item) return scalar;
  if (!item.includes("'")) return `'${item}'`;
  if (!item.includes('"') && !item.includes("\\")) return `"${item}"`;
  return item
    .split(/(')/)
    .filter((run) => run !== "")
    .map((run) => (run === "'" ? `"'"` : `'${run}'`))
    .join("");
}

function renderEntry(entry: PropertyEntry, value: string | string[]): string {
  const asList = (v: string | string[]) =>
    Array.isArray(v)
      ? v.map((s) => oneLine(String(s)).trim()).filter((s) => s !== "")
      : oneLine(v)
          .split(",")
          .map((s) => s.trim())
          .filter((s) => s !== "");
  const head = `${entry.key}:${entry.valuePrefix}`;
  if (entry.form === "block-sequence") {
    const items = asList(value);
    return head + entry.eol + items.map((it) => `${entry.itemIndent}- ${formatYamlScalar(it)}${entry.eol}`).join("");
  }
  if (entry.form === "inline-array") {
    return `${head}[${asList(value).map(inlineArrayItem).join(", ")}]${entry.eol}`;
  }
  const scalar = oneLine(Array.isArray(value) ? value.join(", ") : String(value ?? ""));
  return head + formatYamlScalar(scalar, entry.quote) + entry.eol;
}

/** Sets or removes a known, editable property that is already present; anything else is left as is. */
export function setFrontmatterProperty(text: string, change: PropertyChange): string {
  const fm = parseFrontmatter(text);
  if (fm.kind !== "ok") return text;
  const entry = fm.entries.find((e) => e.key === change.key);
  if (!entry || !entry.known || !entry.editable) return text;
  if ("remove" in change && change.remove) {
    const blockEnd = fm.from + fm.rawBlock.length;
    const closingStart = text.lastIndexOf("\n", blockEnd - 1) + 1;
    const openingEnd = text.indexOf("\n", fm.from) + 1;
    const rest = text.slice(openingEnd, entry.from) + text.slice(entry.to, closingStart);
    if (rest.trim() === "") return text.slice(0, fm.from) + text.slice(fm.to);
    return text.slice(0, entry.from) + text.slice(entry.to);
  }
  const value = (change as { value: string | string[] }).value;
  return text.slice(0, entry.from) + renderEntry(entry, value) + text.slice(entry.to);
}

/** Replaces (or inserts, or with a blank blockText removes) the whole frontmatter block. */
export function replaceFrontmatterBlock(text: string, blockText: string): string {
  const t = typeof text === "string" ? text : "";
  const le = lineEnding(t);
  const normalized = (typeof blockText === "string" ? blockText : "").replace(/\r\n|\r|\n/g, le);
  const block = trimTrailingLineBreaks(normalized);
  const fm = parseFrontmatter(t);
  const isBlankBlock = block.trim() === "";
  if (fm.kind === "none") {
    if (isBlankBlock) return t;
    const rest = t.slice(fm.from);
    return t.slice(0, fm.from) + block + le + (rest === "" ? "" : le) + rest;
  }
  if (isBlankBlock) return t.slice(0, fm.from) + t.slice(fm.to);
  const closingEnd = fm.from + fm.rawBlock.length;
  const closingLine = splitLinesWithOffsets(t, 1, closingEnd)[0];
  const afterClosing = closingLine ? closingLine.end : t.length;
  const absorbed = t.slice(afterClosing, fm.to);
  return t.slice(0, fm.from) + block + le + absorbed + t.slice(fm.to);
}

/** {head: the block with its absorbed blank line (empty without a block), body: the rest}. */
export function splitFrontmatterHead(text: string): { head: string; body: string } {
  const t = typeof text === "string" ? text : "";
  const fm = parseFrontmatter(t);
  if (fm.kind === "none") return { head: "", body: t };
  return { head: t.slice(0, fm.to), body: t.slice(fm.to) };
}

/** The memo's `ai` entry (a repeated key does not count), if any. */
function aiEntry(fm: FrontmatterResult): PropertyEntry | undefined {
  return fm.kind === "ok" ? fm.entries.find((e) => e.key === "ai" && e.form !== "duplicate") : undefined;
}

/** Whether a parsed frontmatter marks the memo as AI-generated (`ai` with the value "generated"). */
export function marksAiGenerated(fm: FrontmatterResult): boolean {
  return String(aiEntry(fm)?.value ?? "").trim() === "generated";
}

/** Whether the text's frontmatter marks the memo as AI-generated. */
export function isAiGenerated(text: string): boolean {
  return marksAiGenerated(parseFrontmatter(text));
}

/** Whether the text carries an AI mark of any (non-blank) value. */
export function isAiMarked(text: string): boolean {
  const value = aiEntry(parseFrontmatter(text))?.value;
  return (Array.isArray(value) ? value.join("") : String(value ?? "")).trim() !== "";
}

const AI_MARK_LINE = "ai: generated";

/**
 * The text with the AI mark: inserted before the closing line of valid front matter, or as a new block at the
 * top; unchanged when already marked or when the front matter cannot be read. `delta` is the change in length.
 */
export function markAiAssisted(content: string): { content: string; delta: number } {
  const t = typeof content === "string" ? content : "";
  const fm = parseFrontmatter(t);
  if (fm.kind === "broken" || isAiMarked(t)) return { content: t, delta: 0 };
  let out: string;
  if (fm.kind === "ok") {
    const eol = fm.rawBlock.includes("\r\n") ? "\r\n" : "\n";
    const closingStart = fm.from + fm.rawBlock.lastIndexOf("\n") + 1;
    out = t.slice(0, closingStart) + AI_MARK_LINE + eol + t.slice(closingStart);
  } else {
    const eol = t.slice(0, 400).includes("\r\n") ? "\r\n" : "\n";
    const at = t.charCodeAt(0) === 0xfeff ? 1 : 0;
    out = t.slice(0, at) + "---" + eol + AI_MARK_LINE + eol + "---" + eol + eol + t.slice(at);
  }
  return { content: out, delta: out.length - t.length };
}
