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

// A memo of `sections` parts, each with one table and `linksPer` memo links (some with aliases and anchors)
// among paragraphs and lists, padded to about `bytes`.
const LINKED_SECTION = (i: number, linksPer: number, pad: number) => {
  const links = Array.from({ length: linksPer }, (_v, k) => {
    const uid = `m${i}x${k}`;
    return k % 3 === 0 ? `[[memo:${uid}]]` : k % 3 === 1 ? `[[memo:${uid}|see ${k}]]` : `[[memo:${uid}#^b${k}]]`;
  });
  const paras: string[] = [];
  for (let k = 0; k < links.length; k += 2) {
    paras.push(`Paragraph ${i}.${k} with **marks**, a link ${links[k]}${links[k + 1] ? ` and another ${links[k + 1]}` : ""} in running text.`);
  }
  return `## Part ${i} #bench

${paras.slice(0, 2).join("\n\n")}

| name | state | notes |
| --- | :---: | ---: |
| row ${i} a | open | first cell text |
| row ${i} b | done | second cell text |
| row ${i} c | open | third cell text |

${paras.slice(2).join("\n\n")}

- item one with *emphasis*
- item two
- [ ] task 📅 2030-01-01

${"Filler text of an ordinary paragraph, written to bring the memo to its size. ".repeat(pad)}

`;
};

export function makeLinkedDoc(bytes: number, tables = 20, links = 200): string {
  const per = Math.ceil(links / tables);
  const bare = Array.from({ length: tables }, (_v, i) => LINKED_SECTION(i, per, 0)).join("").length;
  const pad = Math.max(0, Math.floor((bytes - bare - 20) / tables / 78));
  let out = "# Linked memo\n\n";
  for (let i = 0; i < tables; i++) out += LINKED_SECTION(i, per, pad);
  return out;
}

/** A caret in the middle of a paragraph holding memo links, near the middle of the document. */
export function linkedCaret(doc: string): number {
  const at = doc.indexOf("Paragraph ", Math.floor(doc.length / 2));
  return at + "Paragraph".length;
}

/** A paper of about `bytes`: a title line, then `headings` sections ("##" and "###" in turn) of paragraphs. */
export function makePaper(bytes: number, headings = 200): string {
  const head = "# A paper on water\n\n";
  const per = Math.max(1, Math.floor((bytes - head.length) / headings));
  let out = head;
  for (let i = 0; i < headings; i++) {
    const title = `${i % 2 ? "###" : "##"} Section ${i} on rivers and dams\n\n`;
    const sentence = `Paragraph of section ${i}, ordinary prose about water held back and let go again. `;
    let body = "";
    while (title.length + body.length + sentence.length + 2 < per) body += sentence;
    out += `${title}${body.trimEnd()}\n\n`;
  }
  return out;
}

/** A caret at the end of the first paragraph of section `n`. */
export function sectionCaret(doc: string, n: number): number {
  const at = doc.indexOf(`Section ${n} on rivers`);
  return doc.indexOf("\n\n", doc.indexOf("\n\n", at) + 2);
}
