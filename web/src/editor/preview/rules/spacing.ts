// Spacing between blocks: every drawn line gets the classes that say what comes before and after it
// (a blank line after a heading, a paragraph after a quote, folded runs of blank lines).

import type { Line } from "@codemirror/state";
import { isBlankFolded } from "../../blank";
import type { PassContext } from "../context";
import type { PassOutput } from "../output";
import { isMediaLineText } from "./media";

const BLANK = /^[ \t]*$/;

export class Spacing {
  private joined: Set<number> | null = null;
  private run: { a: number; b: number; kind: "empty" | "quote" } | null = null;

  constructor(
    readonly cx: PassContext,
    readonly out: PassOutput,
  ) {}

  /** "empty" for a blank line, "quote" for a marker-only line that counts as blank, else null. */
  isBlank(n: number): "empty" | "quote" | null {
    const cx = this.cx;
    if (n < 1 || n > cx.doc.lines) return null;
    const line = cx.doc.line(n);
    const f = cx.facts.of(n);
    if (f.inCode || cx.insideMath(line.from)) return null;
    if (BLANK.test(line.text)) return "empty";
    if (f.quoteBlank) return "quote";
    return null;
  }

  line(line: Line): void {
    const cx = this.cx;
    const facts = cx.facts;
    const n = line.number;
    const kind = this.isBlank(n);
    if (kind) {
      this.blank(line, kind);
      return;
    }
    const classes: string[] = [];
    const self = facts.of(n);
    const prev = n - 1;
    if (prev >= 1) {
      const p = facts.of(prev);
      if (p.paraEndSpacing || (cx.rich && p.imageOrAudioLine && !p.inCode) || self.loneBullet || self.loneOne) {
        classes.push("cm-md-after-p");
      }
      if (this.isMediaLine(prev)) classes.push("cm-md-after-media");
      if (!this.oneContainerCovers(prev, n)) {
        const h = p.heading;
        if (p.quoteEnd) classes.push("cm-md-after-quote");
        else if (p.tableLast) classes.push("cm-md-after-table");
        else if (p.diagramLast) classes.push("cm-md-after-mermaid");
        else if (p.codeLast) classes.push("cm-md-after-code");
        else if (h && !self.heading && (self.codeFirst || self.tableFirst || self.hr)) {
          classes.push(`cm-md-after-h${h}`);
        } else if (p.listEnd) {
          classes.push(p.looseEnd ? "cm-md-after-p" : "cm-md-after-list");
        }
      }
    } else if (self.loneBullet || self.loneOne) classes.push("cm-md-after-p");
    if (self.hr && n < cx.doc.lines) {
      const next = n + 1;
      const nf = facts.of(next);
      if (!this.isBlank(next) && !BLANK.test(cx.doc.line(next).text) && !nf.heading) {
        classes.push("cm-md-hr-tail");
        if (nf.diagramFirst || nf.tableFirst) classes.push("cm-md-hr-tail-wide");
        else if (nf.codeFirst) classes.push("cm-md-hr-tail-code");
      }
    }
    const h = self.heading;
    const nh = facts.of(n + 1).heading;
    if (h && nh) {
      classes.push("cm-md-h-tight-bottom");
      if (h === 1 && nh >= 4) classes.push("cm-md-h-tight-bottom-to-minor");
    }
    if (classes.length) this.out.addLine(line, [...new Set(classes)].join(" "));
  }

  private blank(line: Line, kind: "empty" | "quote"): void {
    const cx = this.cx;
    const n = line.number;
    // Drawn lines come in order: the lines of one run share its bounds, found once.
    let run = this.run;
    if (!run || run.kind !== kind || n < run.a || n > run.b) {
      let a = n;
      while (this.isBlank(a - 1) === kind) a--;
      let b = n;
      while (this.isBlank(b + 1) === kind) b++;
      this.run = run = { a, b, kind };
    }
    const { a, b } = run;
    const index = n - a;
    const len = b - a + 1;
    const classes = ["cm-md-blank-line"];
    if (n === a) {
      const before = a - 1;
      if (a === 1 || (kind === "quote" && cx.facts.of(a).quoteStart) || (kind === "empty" && this.isBlank(before) === "quote")) {
        classes.push("cm-md-blank-start");
      } else {
        const after = this.afterClass(before, n);
        if (after) classes.push(after);
      }
    } else classes.push("cm-md-blank-plain");
    if (n === b && b < cx.doc.lines) {
      const bc = this.beforeClass(b + 1);
      if (bc) classes.push(bc);
    }
    const endsDoc = b === cx.doc.lines;
    if (isBlankFolded(index, len, endsDoc ? "trailing" : "between")) classes.push("cm-md-blank-fold");
    this.out.addLine(line, classes.join(" "));
  }

  /** Whether one list or quote covers line `a` and the line after it. */
  private oneContainerCovers(a: number, b: number): boolean {
    const cx = this.cx;
    const containers = cx.facts.containers;
    if (b !== a + 1) {
      for (const [s, e] of containers) if (a >= s && a <= e && b >= s && b <= e) return true;
      return false;
    }
    if (!this.joined) {
      this.joined = new Set();
      for (const [s, e] of containers) for (let n = cx.lo(s); n < cx.hi(e); n++) this.joined.add(n);
    }
    return this.joined.has(a);
  }

  private isMediaLine(n: number): boolean {
    const cx = this.cx;
    if (n < 1 || n > cx.doc.lines || !cx.rich) return false;
    const f = cx.facts.of(n);
    if (f.inCode) return false;
    if (f.imageBlock || f.mediaLine) return true;
    return isMediaLineText(cx.doc.line(n).text);
  }

  private afterClass(before: number, blankLine: number): string | null {
    if (before < 1 || this.isBlank(before) === "quote") return null;
    if (this.isMediaLine(before)) return "cm-md-blank-after-media";
    const f = this.cx.facts.of(before);
    if (f.quoteEnd) return "cm-md-blank-after-quote";
    if (f.heading) return `cm-md-blank-after-h${f.heading}`;
    if (f.hr) return "cm-md-blank-after-hr";
    if (f.listEnd || this.cx.facts.of(blankLine).lastItemCont) {
      return f.looseEnd ? "cm-md-blank-after-list cm-md-blank-after-list-loose" : "cm-md-blank-after-list";
    }
    if (f.diagramLast) return "cm-md-blank-after-mermaid";
    if (f.tableLast) return "cm-md-blank-after-table";
    if (f.codeLast) return "cm-md-blank-after-code";
    if (f.taskParaEnd) return "cm-md-blank-after-task";
    return null;
  }

  private beforeClass(after: number): string | null {
    if (this.isMediaLine(after)) return "cm-md-blank-before-media";
    const f = this.cx.facts.of(after);
    if (f.heading) return `cm-md-blank-before-h${f.heading}`;
    if (f.diagramFirst) return "cm-md-blank-before-mermaid";
    if (f.codeFirst) return "cm-md-blank-before-code";
    if (f.tableFirst) return "cm-md-blank-before-table";
    if (f.hr) return "cm-md-blank-before-hr";
    if (f.nonFirstItem && !this.cx.facts.of(after - 1).listItem) return "cm-md-blank-before-li";
    return null;
  }
}
