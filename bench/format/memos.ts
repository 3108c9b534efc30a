// Deterministic memo texts for the format benchmarks: headings, tags, links, tasks with metadata and
// subtasks, quotes, code, footnotes and attachment markers, in proportions a note-taking user has.

export function rand(seed: number): () => number {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}

const WORDS = "memo note idea plan link task code read write think sync local merge tag list page 会议 项目 计划 复盘".split(" ");
const REPEATS = ["every week", "every day", "every month on the 15th", "every 2 weeks on Monday, Thursday", "every legal workday"];

export function memo(r: () => number, index: number, withTasks: boolean, targetLength = 1600): string {
  const pick = <T>(xs: readonly T[]) => xs[Math.floor(r() * xs.length)];
  const sentence = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(" ");
  const date = () => `2026-${String(1 + Math.floor(r() * 12)).padStart(2, "0")}-${String(1 + Math.floor(r() * 28)).padStart(2, "0")}`;
  const parts: string[] = [];
  parts.push(r() < 0.5 ? `# ${sentence(4)} ${index}` : `${sentence(6)} ${index}`);
  parts.push(`#${pick(WORDS)} #${pick(WORDS)}/${pick(WORDS)}`);
  while (parts.join("\n").length < targetLength) {
    const k = r();
    if (withTasks && k < 0.35) {
      const tasks: string[] = [];
      for (let t = 0, n = 2 + Math.floor(r() * 5); t < n; t++) {
        const done = r() < 0.3;
        let line = `- [${done ? "x" : " "}] ${sentence(3 + Math.floor(r() * 6))}`;
        if (r() < 0.3) line += " ⏫";
        if (r() < 0.5) line += ` 📅 ${date()}`;
        if (r() < 0.15) line += ` ⏰ ${date()} 09:30`;
        if (r() < 0.2) line += ` 🔁 ${pick(REPEATS)}`;
        if (done) line += ` ✅ ${date()}`;
        tasks.push(line);
        if (r() < 0.25) tasks.push(`  - [ ] ${sentence(3)}`, `  > ${sentence(5)}`);
      }
      parts.push("", ...tasks);
    } else if (k < 0.6) {
      parts.push("", `${sentence(12)} [[memo:m${Math.floor(r() * 5000)}|${sentence(2)}]] **${sentence(2)}** \`${pick(WORDS)}\` ${sentence(10)}`);
    } else if (k < 0.7) {
      parts.push("", `> ${sentence(10)}`, `> ${sentence(8)}`);
    } else if (k < 0.78) {
      parts.push("", "```js", `const ${pick(WORDS).replace(/\W/g, "x")} = ${Math.floor(r() * 100)};`, "```");
    } else if (k < 0.86) {
      parts.push("", `- ${sentence(5)}`, `- ${sentence(4)} [link](https://example.com/${index})`);
    } else if (k < 0.93) {
      parts.push("", `<!--img:attachments/a${index}x${Math.floor(r() * 1000)} width=${10 + Math.floor(r() * 90)}-->`);
    } else {
      parts.push("", `${sentence(8)}[^${Math.floor(r() * 3) + 1}]`, "", `[^${Math.floor(r() * 3) + 1}]: ${sentence(6)}`);
    }
  }
  return parts.join("\n");
}

export function memos(count: number, seed: number, taskShare = 1, targetLength = 1600): string[] {
  const r = rand(seed);
  return Array.from({ length: count }, (_, i) => memo(r, i, r() < taskShare, targetLength));
}

export function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

export function time(fn: () => void): number {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}
