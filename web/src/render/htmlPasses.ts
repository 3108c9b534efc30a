// Passes over the sanitised HTML tree: task checkbox spacing, search highlights, block-backlink rows.

import type { Element, ElementContent, Parent, Root, Text } from "hast";

const classesOf = (el: Element): string[] => {
  const c = el.properties?.className;
  return Array.isArray(c) ? c.map(String) : typeof c === "string" ? (c as string).split(/\s+/) : [];
};

/** Calls fn for every element in document order; without recursion, so any depth is safe. */
export function eachElement(node: Root | Element, fn: (el: Element, parent: Root | Element) => void): void {
  const stack: Array<[Element, Root | Element]> = [];
  const push = (parent: Root | Element) => {
    for (let i = parent.children.length - 1; i >= 0; i--) {
      const c = parent.children[i];
      if (c.type === "element") stack.push([c, parent]);
    }
  };
  push(node);
  while (stack.length > 0) {
    const [el, parent] = stack.pop()!;
    fn(el, parent);
    push(el);
  }
}

/** Formulas nested deeper than this, or with more commands, are shown as their source: typesetting recurses. */
export const MAX_FORMULA_BRACE_DEPTH = 32;
export const MAX_FORMULA_COMMANDS = 300;

export function formulaTooDeep(tex: string): boolean {
  let depth = 0;
  let commands = 0;
  for (let i = 0; i < tex.length; i++) {
    const c = tex[i];
    if (c === "\\") {
      if (++commands > MAX_FORMULA_COMMANDS) return true;
      i++;
    } else if (c === "{") {
      if (++depth > MAX_FORMULA_BRACE_DEPTH) return true;
    } else if (c === "}") depth = Math.max(0, depth - 1);
  }
  return false;
}

/** Takes the formula classes off code elements whose formula is too deep to typeset. */
export function rehypeFormulaGuard() {
  return (tree: Root) => {
    eachElement(tree, (el) => {
      if (el.tagName !== "code") return;
      const classes = classesOf(el);
      if (!classes.includes("language-math")) return;
      const tex = el.children.map((c) => (c.type === "text" ? c.value : "")).join("");
      if (!formulaTooDeep(tex)) return;
      const kept = classes.filter((c) => c !== "language-math" && !c.startsWith("math-"));
      if (kept.length) el.properties.className = kept;
      else delete el.properties.className;
    });
  };
}

/** Removes the spaces and tabs that follow the checkbox of a task item. */
export function rehypeTaskCheckboxSpacing() {
  return (tree: Root) => {
    eachElement(tree, (el) => {
      if (el.tagName !== "li" || !classesOf(el).includes("task-list-item")) return;
      trimAfterCheckbox(el);
    });
  };
}

function trimAfterCheckbox(li: Element): void {
  // the checkbox sits first in the item, or first in its first paragraph
  const host = li.children.find((c) => c.type === "element") as Element | undefined;
  const container = host && host.tagName === "p" ? host : li;
  const kids = container.children;
  const at = kids.findIndex((c) => c.type === "element" && c.tagName === "input");
  if (at < 0) return;
  const next = kids[at + 1];
  if (next && next.type === "text") {
    next.value = next.value.replace(/^[ \t]+/, "");
    if (next.value === "") kids.splice(at + 1, 1);
  }
}

const NO_HIGHLIGHT = new Set(["pre", "code", "svg", "math", "semantics", "annotation", "style", "script"]);

/** Wraps every case-insensitive occurrence of the query in a `mark`, outside code and typeset math. */
export function rehypeHighlight(options: { query: string }) {
  const query = options.query.trim();
  return (tree: Root) => {
    if (!query) return;
    const needle = query.toLowerCase();
    const visit = (parent: Root | Element) => {
      for (let i = 0; i < parent.children.length; i++) {
        const child = parent.children[i];
        if (child.type === "element") {
          if (NO_HIGHLIGHT.has(child.tagName) || classesOf(child).some((c) => c === "katex" || c === "katex-display")) continue;
          visit(child);
        } else if (child.type === "text") {
          const parts = splitMatches(child.value, needle);
          if (!parts) continue;
          parent.children = [...parent.children.slice(0, i), ...parts, ...parent.children.slice(i + 1)] as never;
          i += parts.length - 1;
        }
      }
    };
    visit(tree);
  };
}

function splitMatches(value: string, needle: string): ElementContent[] | null {
  const lower = value.toLowerCase();
  // case folding must not change lengths, else offsets would drift
  if (lower.length !== value.length) return null;
  let from = 0;
  let at = lower.indexOf(needle);
  if (at < 0) return null;
  const out: ElementContent[] = [];
  while (at >= 0) {
    if (at > from) out.push({ type: "text", value: value.slice(from, at) } as Text);
    out.push({ type: "element", tagName: "mark", properties: {}, children: [{ type: "text", value: value.slice(at, at + needle.length) }] });
    from = at + needle.length;
    at = lower.indexOf(needle, from);
  }
  if (from < value.length) out.push({ type: "text", value: value.slice(from) });
  return out;
}

export const ID_PREFIX = "user-content-";

/** The element id that the sanitiser gives to a block anchor ("^" + id), compared exactly. */
export function anchorElementId(anchor: string): string {
  return `${ID_PREFIX}^${anchor.replace(/^\^/, "")}`;
}

/** Adds a `div` with "data-block-backlinks" after (or, for list items, inside) each anchored block that is quoted. */
export function rehypeBlockBacklinks(options: { anchors: ReadonlySet<string> }) {
  return (tree: Root) => {
    if (options.anchors.size === 0) return;
    const byId = new Map<string, string>();
    for (const a of options.anchors) byId.set(anchorElementId(a), a.replace(/^\^/, ""));
    const visit = (parent: Root | Element) => {
      for (let i = 0; i < parent.children.length; i++) {
        const child = parent.children[i];
        if (child.type !== "element") continue;
        visit(child);
        const anchor = byId.get(String(child.properties?.id ?? ""));
        if (anchor === undefined) continue;
        const row: Element = { type: "element", tagName: "div", properties: { dataBlockBacklinks: anchor }, children: [] };
        if (child.tagName === "li") child.children.push(row);
        else {
          (parent as Parent).children.splice(i + 1, 0, row);
          i++;
        }
      }
    };
    visit(tree);
  };
}
