// Writes web/src/tasks/lunarTable.ts: the lunar months from 1900 to 2100 in a few hundred bytes, taken from
// lunar-javascript's astronomical tables, so that lunar dates in that span need no library at start-up.
//   node tools/lunar/make_table.mjs
// The calendar's unit tests check every day of the span against the library.
import { createRequire } from "node:module";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../web/package.json"));
const { LunarYear, Solar } = require("lunar-javascript");

const FIRST = "1900-01-01";
const LAST = "2100-12-31";
const DAY = 86_400_000;
const dayNumber = (ymd) => Date.parse(`${ymd}T00:00:00Z`) / DAY;

// Every month of the lunar years around the span, in order, without repeats.
const byStart = new Map();
for (let y = 1898; y <= 2102; y++) {
  for (const m of LunarYear.fromYear(y).getMonths()) {
    const start = dayNumber(Solar.fromJulianDay(m.getFirstJulianDay()).toYmd());
    byStart.set(start, { start, days: m.getDayCount(), month: Math.abs(m.getMonth()), leap: m.getMonth() < 0 });
  }
}
const all = [...byStart.values()].sort((a, b) => a.start - b.start);
const first = all.findLastIndex((m) => m.start <= dayNumber(FIRST));
const last = all.findIndex((m) => m.start + m.days > dayNumber(LAST));
const months = all.slice(first, last + 1);

for (let i = 1; i < months.length; i++) {
  const [a, b] = [months[i - 1], months[i]];
  if (a.start + a.days !== b.start) throw new Error(`gap between months at day ${a.start}`);
  const expected = b.leap ? a.month : (a.month % 12) + 1;
  if (b.month !== expected) throw new Error(`month ${b.month} after ${a.month} at day ${b.start}`);
  if (b.days !== 29 && b.days !== 30) throw new Error(`a month of ${b.days} days at day ${b.start}`);
}

// Two bits a month (30 days, leap), three months to a character of the URL-safe base64 alphabet.
const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
let packed = "";
for (let i = 0; i < months.length; i += 3) {
  let v = 0;
  for (let k = 0; k < 3; k++) {
    const m = months[i + k];
    if (m) v |= ((m.days === 30 ? 1 : 0) | (m.leap ? 2 : 0)) << (2 * k);
  }
  packed += ALPHABET[v];
}
const lines = packed.match(/.{1,100}/g).map((l) => `  "${l}"`).join(" +\n");
const head = months[0];
const startYmd = new Date(head.start * DAY).toISOString().slice(0, 10);

writeFileSync(
  path.join(here, "../../web/src/tasks/lunarTable.ts"),
  `// Written by tools/lunar/make_table.mjs from lunar-javascript; do not edit by hand.
// The lunar months covering ${FIRST} to ${LAST}: two bits a month (bit 0: 30 days rather than 29, bit 1: a
// leap month, numbered as the month before it), three months to a character of the URL-safe base64 alphabet.

export const LUNAR_TABLE = {
  first: "${FIRST}",
  last: "${LAST}",
  /** The first month's first day, number and leap flag. */
  start: "${startYmd}",
  startMonth: ${head.month},
  startLeap: ${head.leap},
  count: ${months.length},
  months:
${lines},
} as const;
`,
);
console.log(`${months.length} months from ${startYmd}, ${packed.length} characters`);
