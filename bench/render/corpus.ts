// Texts the render benchmark runs: a 100 KB memo with a large table and 100 formulas, and a page of 16
// ordinary memos. Deterministic, so runs compare.

export function bigMemo(): string {
  const parts: string[] = ["# Quarterly notes", ""];
  for (let i = 0; i < 100; i++) {
    parts.push(`Paragraph ${i} with a formula $a_{${i}} = \\frac{${i}}{${i + 1}} + \\sqrt{x^2 + ${i}}$ and some **bold** words, a [link](https://example.com/${i}) and \`code ${i}\`.`);
    parts.push("");
  }
  parts.push("| # | Name | Amount | Note | Status |", "|---|---|---:|---|:-:|");
  let i = 0;
  while (parts.join("\n").length < 100 * 1024) {
    parts.push(`| ${i} | Item number ${i} | ${(i * 37.5).toFixed(2)} | note about row ${i} with *emphasis* | ${i % 3 === 0 ? "✓" : "…"} |`);
    i++;
  }
  return parts.join("\n");
}

const SAMPLES = [
  "Short thought about the day. #journal",
  "Meeting notes\n\n- [x] Agenda ✅ 2024-01-02\n- [ ] Follow up with [[memo:abc123|Alice]] 📅 2024-02-01 ⏫\n- [ ] Send summary 🔁 every week",
  "Reading: *The Design of Everyday Things*\n\n> Good design is actually a lot harder to notice than poor design.\n\nSee also https://example.com/book",
  "```ts\nexport function sum(xs: number[]): number {\n  return xs.reduce((a, b) => a + b, 0);\n}\n```\n\nA small helper.",
  "Energy: $E = mc^2$, and the integral\n\n$$\n\\int_0^\\infty e^{-x^2} dx = \\frac{\\sqrt{\\pi}}{2}\n$$",
  "| Day | Focus |\n|---|---|\n| Mon | Writing |\n| Tue | Review |\n| Wed | Reading |",
  "Idea: link [[Project plan]] with ![[memo:xyz789]] and footnote[^1].\n\n[^1]: A footnote with detail.",
  "Groceries\n\n1. Apples\n2. Bread\n3. Coffee\n\n#home #list",
];

export function cardPage(): string[] {
  return Array.from({ length: 16 }, (_, i) => `${SAMPLES[i % SAMPLES.length]}\n\nCard ${i} tail line with some words to make it a realistic length.`);
}

export function listMemo(i: number): string {
  return `${SAMPLES[i % SAMPLES.length]}\n\nMemo ${i}`;
}
