// Memo-like Markdown of a given size: headings, paragraphs with inline marks, lists, tasks, quotes, code,
// tables, inline formulas, formula blocks and tags, repeated.

const SECTION = (i: number) => `## Section ${i} #notes/bench

This is a paragraph with **bold text**, *emphasis*, \`inline code\`, a [link](https://example.com/${i}) and a wiki link [[memo:abc${i}|Alias ${i}]].
It continues on a second line with ~~struck~~ words and a formula $e^{i\\pi}+1=0$ in the middle.

- first item with **marks**
- second item
  - nested item ${i}
  - another nested item
1. numbered one
2. numbered two

- [ ] open task 📅 2030-01-0${(i % 9) + 1}
- [x] done task

> A quoted line with *emphasis*
> and a second quoted line.

\`\`\`js
function f${i}(x) {
  return x * ${i};
}
\`\`\`

| a | b | c |
| --- | :---: | ---: |
| ${i} | two | three |
| four | five | six |

$$
\\sum_{k=1}^{${i + 2}} k^2 = \\frac{n(n+1)(2n+1)}{6}
$$

中文段落，包含一些汉字和标点符号。第 ${i} 节的内容到这里结束。


`;

export function makeDoc(bytes: number): string {
  let out = "# Benchmark memo\n\n";
  let i = 0;
  while (out.length < bytes) out += SECTION(i++);
  return out.slice(0, bytes);
}

/** A caret in the middle of a paragraph line near the middle of the document. */
export function middleCaret(doc: string): number {
  const mid = Math.floor(doc.length / 2);
  const at = doc.indexOf("This is a paragraph", mid);
  const start = at >= 0 ? at : doc.indexOf("This is a paragraph");
  return start + "This is a paragraph".length;
}
