// Paragraphs rebuilt from recognised lines and their boxes (fractions of the picture, top-left origin):
// lines on one height make a row, rows make paragraphs by their gaps, widths and indents, a page of two
// columns is read column by column.

export interface OcrLine {
  text: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

interface Row {
  text: string;
  x: number;
  y: number;
  h: number;
  right: number;
}

const DEFAULT_LINE_HEIGHT = 0.03;
const COLUMN_GAP = 0.3;
const COLUMN_SHARE = 0.3;
const FULL_ROW = 0.92;
const PARAGRAPH_GAP = 1.2;

const LIST_ITEM = /^\s*(?:[-*•·▪◦‣]|\d+[.)、]|[（(]\d+[)）]|[一二三四五六七八九十]+、)/;

function isCjk(unit: string | undefined): boolean {
  if (!unit) return false;
  const c = unit.charCodeAt(0);
  return (
    (c >= 0x2e80 && c <= 0x2eff) ||
    (c >= 0x3000 && c <= 0x303f) ||
    (c >= 0x3400 && c <= 0x4dbf) ||
    (c >= 0x4e00 && c <= 0x9fff) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    (c >= 0xff00 && c <= 0xffef)
  );
}

const trimEnd = (s: string) => s.replace(/\s+$/, "");
const trimStart = (s: string) => s.replace(/^\s+/, "");

/** a ends with "-" (and white space only after it) and b starts with a lowercase ASCII letter. */
function hyphenRule(a: string, b: string): boolean {
  return /-\s*$/.test(a) && /^[a-z]/.test(trimStart(b));
}

function joinRule(a: string, b: string): string {
  if (a === "") return b;
  if (hyphenRule(a, b)) return a.replace(/-\s*$/, "") + trimStart(b);
  if (isCjk(a[a.length - 1]) || isCjk(b[0])) return a + trimStart(b);
  return `${a} ${trimStart(b)}`;
}

function median(values: number[]): number {
  const s = [...values].sort((p, q) => p - q);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid]! : (s[mid - 1]! + s[mid]!) / 2;
}

function rowsOf(lines: OcrLine[], H: number): Row[] {
  const sorted = [...lines].sort((a, b) => a.y - b.y || a.x - b.x);
  const groups: OcrLine[][] = [];
  for (const line of sorted) {
    const last = groups[groups.length - 1];
    const centre = line.y + line.h / 2;
    if (last) {
      const mean = last.reduce((s, l) => s + l.y + l.h / 2, 0) / last.length;
      if (Math.abs(centre - mean) <= 0.5 * H) {
        last.push(line);
        continue;
      }
    }
    groups.push([line]);
  }
  return groups.map((group) => {
    const byX = [...group].sort((a, b) => a.x - b.x);
    let text = trimEnd(byX[0]!.text);
    for (let i = 1; i < byX.length; i++) {
      const prev = byX[i - 1]!;
      const line = byX[i]!;
      const gap = line.x - (prev.x + prev.w);
      text = gap <= 0.2 * H && !hyphenRule(text, line.text) ? text + trimStart(line.text) : joinRule(text, line.text);
    }
    return {
      text,
      x: Math.min(...group.map((l) => l.x)),
      y: Math.min(...group.map((l) => l.y)),
      h: Math.max(...group.map((l) => l.h)),
      right: Math.max(...group.map((l) => l.x + l.w)),
    };
  });
}

function reflowColumn(lines: OcrLine[], H: number): string {
  const rows = rowsOf(lines, H);
  if (rows.length === 0) return "";
  const maxRight = Math.max(...rows.map((r) => r.right));
  const minX = Math.min(...rows.map((r) => r.x));
  const full = (r: Row) => r.right >= FULL_ROW * maxRight;
  const indented = (r: Row) => r.x > minX + H;
  const twoFull = rows.filter(full).length >= 2;
  const paragraphEnd = (i: number) => twoFull && (i === rows.length - 1 || indented(rows[i + 1]!));
  const shortInner = rows.filter((r, i) => !full(r) && !paragraphEnd(i)).length;
  const lineMode = shortInner >= rows.length / 2;

  const paragraphs: string[] = [];
  let current = rows[0]!.text;
  let prev = rows[0]!;
  const end = () => {
    if (current !== "") paragraphs.push(current);
  };
  for (const row of rows.slice(1)) {
    const gap = row.y - (prev.y + prev.h);
    const rowList = LIST_ITEM.test(row.text);
    const prevList = LIST_ITEM.test(prev.text);
    if (hyphenRule(prev.text, row.text)) current = joinRule(current, row.text);
    else if (gap > PARAGRAPH_GAP * H) {
      end();
      current = row.text;
    } else if (rowList || prevList) {
      if (rowList && prevList) current += `\n${row.text}`;
      else {
        end();
        current = row.text;
      }
    } else if (lineMode) current += `\n${row.text}`;
    else if (!full(prev) || indented(row)) {
      end();
      current = row.text;
    } else current = joinRule(current, row.text);
    prev = row;
  }
  end();
  return paragraphs.join("\n\n");
}

/** The recognised lines as paragraphs; "" when no line holds text. */
export function reflowOcrLines(lines: readonly OcrLine[]): string {
  const kept = lines.filter((l) => trimEnd(l.text) !== "");
  if (kept.length === 0) return "";
  if (kept.length === 1) return trimEnd(kept[0]!.text);
  const m = median(kept.map((l) => l.h));
  const H = m === 0 ? DEFAULT_LINE_HEIGHT : m;

  const centres = kept.map((l) => l.x + l.w / 2).sort((a, b) => a - b);
  let widest = 0;
  let split = 0;
  for (let i = 1; i < centres.length; i++) {
    const d = centres[i]! - centres[i - 1]!;
    if (d > widest) {
      widest = d;
      split = (centres[i]! + centres[i - 1]!) / 2;
    }
  }
  let columns = [kept];
  if (widest > COLUMN_GAP) {
    const left = kept.filter((l) => l.x + l.w / 2 <= split);
    const right = kept.filter((l) => l.x + l.w / 2 > split);
    const least = COLUMN_SHARE * kept.length;
    if (left.length >= least && right.length >= least) columns = [left, right];
  }
  return columns
    .map((c) => reflowColumn(c, H))
    .filter((t) => t !== "")
    .join("\n\n");
}
