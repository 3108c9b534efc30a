// What the two relation graphs draw: the nodes and links of one memo's relations, and of one collection's
// members with the relations among them only. Pure: no React, no DOM.
import { MemoRelation_Type, type Memo, type MemoRelation, type MemoRelation_Memo } from "@quorvale/proto";
import { cutWithEllipsis } from "../../format/internal";
import { flattenMemoLinks } from "../../collections/model";

export interface MemoGraphNode {
  id: string;
  memo: MemoRelation_Memo;
}

export interface MemoGraphLink {
  source: string;
  target: string;
  type: MemoRelation_Type;
}

export interface MemoGraphData {
  nodes: MemoGraphNode[];
  links: MemoGraphLink[];
}

export interface CollectionGraphNode {
  id: string;
  label: string;
  degree: number;
}

export interface CollectionGraphData {
  nodes: CollectionGraphNode[];
  links: { source: string; target: string }[];
  /** The node of highest degree above 0, the first in member order on ties. */
  hub?: CollectionGraphNode;
  /** Nodes linked to nothing, in member order. */
  isolated: CollectionGraphNode[];
}

const LABEL_MAX = 120;
const COLLECTION_LABEL_MAX = 12;
const FALLBACK_ID_CHARS = 6;

/** One node per distinct memo in order of first meeting; one link per relation, never merged. */
export function convertMemoRelationsToGraphData(relations: readonly MemoRelation[]): MemoGraphData {
  const nodes = new Map<string, MemoGraphNode>();
  const links: MemoGraphLink[] = [];
  for (const r of relations) {
    const from = r.memo;
    const to = r.relatedMemo;
    if (!from?.name || !to?.name) continue;
    for (const m of [from, to]) if (!nodes.has(m.name)) nodes.set(m.name, { id: m.name, memo: m });
    links.push({ source: from.name, target: to.name, type: r.type });
  }
  return { nodes: [...nodes.values()], links };
}

/** The relations a memo's graph draws: all but comments. */
export const graphRelations = (relations: readonly MemoRelation[]) => relations.filter((r) => r.type !== MemoRelation_Type.COMMENT);

const flatten = (text: string) => flattenMemoLinks(text).replace(/\s+/g, " ").trim();

/** A node's hover label: its flattened snippet (the focus memo falls back to its content), else its id's head. */
export function getNodeLabel(node: MemoGraphNode, focus: Pick<Memo, "name" | "snippet" | "content">): string {
  const own = node.id === focus.name;
  let text = flatten((own ? focus.snippet : node.memo.snippet) ?? "");
  if (!text && own) text = flatten(focus.content ?? "");
  if (text) return cutWithEllipsis(text, LABEL_MAX);
  return node.id.replace(/^memos\//, "").slice(0, FALLBACK_ID_CHARS).toLowerCase();
}

/** Members in load order; links between two different members, one per unordered pair (the first keeps its direction). */
export function buildCollectionGraph(members: readonly Memo[], untitled: string): CollectionGraphData {
  const nodes: CollectionGraphNode[] = [];
  const byName = new Map<string, CollectionGraphNode>();
  for (const m of members) {
    if (byName.has(m.name)) continue;
    const flat = flatten(m.snippet ?? "");
    const node = { id: m.name, label: flat ? cutWithEllipsis(flat, COLLECTION_LABEL_MAX) : untitled, degree: 0 };
    byName.set(m.name, node);
    nodes.push(node);
  }
  const links: CollectionGraphData["links"] = [];
  const pairs = new Set<string>();
  for (const m of members) {
    for (const r of m.relations) {
      if (r.type === MemoRelation_Type.COMMENT) continue;
      const a = byName.get(r.memo?.name ?? "");
      const b = byName.get(r.relatedMemo?.name ?? "");
      if (!a || !b || a === b) continue;
      const key = a.id < b.id ? `${a.id}\n${b.id}` : `${b.id}\n${a.id}`;
      if (pairs.has(key)) continue;
      pairs.add(key);
      links.push({ source: a.id, target: b.id });
      a.degree++;
      b.degree++;
    }
  }
  let hub: CollectionGraphNode | undefined;
  for (const n of nodes) if (n.degree > 0 && (!hub || n.degree > hub.degree)) hub = n;
  return { nodes, links, hub, isolated: nodes.filter((n) => n.degree === 0) };
}

/** The rail's most connected members: at most three of degree above 0, highest first, member order on ties. */
export function densest(data: CollectionGraphData, max = 3): CollectionGraphNode[] {
  return data.nodes
    .filter((n) => n.degree > 0)
    .map((n, i) => ({ n, i }))
    .sort((x, y) => y.n.degree - x.n.degree || x.i - y.i)
    .slice(0, max)
    .map((x) => x.n);
}
