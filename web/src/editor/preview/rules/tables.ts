// Tables drawn as text (rich editors without a table widget over them): row classes, striped bodies.

import type { NodeRules } from "./types";

export const tableRules: NodeRules = {
  Table(cx, out, node) {
    const facts = cx.facts;
    const first = cx.lineNo(node.from);
    const last = cx.lineNo(node.to);
    facts.at(first).tableFirst = true;
    facts.at(last).tableLast = true;
    if (!cx.rich) return;
    let body = 0;
    for (let c = node.firstChild; c; c = c.nextSibling) {
      const n = cx.lineNo(c.from);
      if (c.name === "TableRow") body++;
      if (n < cx.winFirst || n > cx.winLast) continue;
      let cls = "cm-md-table";
      if (c.name === "TableHeader") cls += " cm-md-table-head";
      else if (c.name === "TableDelimiter") cls += " cm-md-table-delim";
      else if (c.name === "TableRow") {
        if (body % 2 === 0) cls += " cm-md-table-even";
      } else continue;
      if (n === last) cls += " cm-md-table-last";
      out.addLine(n, cls);
    }
  },
};
