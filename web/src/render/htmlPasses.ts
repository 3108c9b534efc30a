// Passes over the sanitised HTML tree: task checkbox spacing, search highlights, block-backlink rows.

import type { Element, ElementContent, Parent, Root, Text } from "hast";

const classesOf = (el: Element): string[] => {
  const c = el.properties?.className;
  return Array.isArray(c) ? c.map(String) : typeof c === "string" ? (c as string).split(/\s+/) : [];
};

function eachElement(node: Root | Element, fn: (el: Element, parent: Root | Element) => void): void {
  for (const child of node.children) {
    if (child.type !== "element") continue;
    fn(child, node);
    eachElement(child, fn);
  }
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
          parent.children.splice(i, 1, ...(parts as never[]));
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
