// The one Markdown parse of memo text: CommonMark with the GitHub Flavored Markdown extensions, as an
// mdast tree with positions. The renderer and the task engine both read memo text through it, so a box
// that renders as a checkbox is exactly a task that the todo page sees.

import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { gfm } from "micromark-extension-gfm";
import type { ListItem, Nodes, Parent, Root } from "mdast";

export type { ListItem, Nodes, Parent, Root };

const extensions = [gfm()];
const mdastExtensions = [gfmFromMarkdown()];

/** Parses memo Markdown. Each call returns a fresh tree that the caller may transform. */
export function parseMarkdown(text: string): Root {
  return fromMarkdown(typeof text === "string" ? text : "", { extensions, mdastExtensions });
}

// Block containers that can hold list items; phrasing and leaf blocks are never entered.
const CONTAINERS = new Set(["root", "list", "listItem", "blockquote", "footnoteDefinition"]);

/** Calls `visit` for every list item in document order with whether an enclosing item matches `isTask`. */
export function walkListItems(
  tree: Root,
  visit: (item: ListItem, enclosingTask: boolean) => boolean,
): void {
  const walk = (node: Nodes, insideTask: boolean) => {
    if (!CONTAINERS.has(node.type)) return;
    let inner = insideTask;
    if (node.type === "listItem") inner = visit(node, insideTask) || insideTask;
    for (const child of (node as Parent).children) walk(child as Nodes, inner);
  };
  walk(tree, false);
}
