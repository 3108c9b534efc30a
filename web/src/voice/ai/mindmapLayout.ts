// A mind map laid out left to right: the root, its branches in a column, each branch's children in the next
// one; box widths from the measured label, rows a fixed gap apart, and curves between parent and child.

import type { MindMap } from "../../format";

export type MindNodeKind = "root" | "branch" | "child";

export interface MindNode {
  id: string;
  kind: MindNodeKind;
  text: string;
  x: number;
  y: number;
  w: number;
  h: number;
  /** Branches: index, and whether the children are folded away. */
  branch?: number;
  folded?: boolean;
}

export interface MindEdge {
  from: string;
  to: string;
  /** An SVG path from the parent's right edge to the child's left edge. */
  d: string;
}

export interface MindLayout {
  nodes: MindNode[];
  edges: MindEdge[];
  width: number;
  height: number;
}

export const MIN_WIDTH: Record<MindNodeKind, number> = { root: 120, branch: 112, child: 108 };
export const FONT: Record<MindNodeKind, string> = {
  root: "600 12.5px system-ui, sans-serif",
  branch: "600 12.5px system-ui, sans-serif",
  child: "400 12px system-ui, sans-serif",
};
export const BOX_HEIGHT = 30;
export const ROW_GAP = 18;
const PAD_X = 14;
const COLUMN_GAP = 44;
const MAX_WIDTH = 240;

/** Text width in px for a font; the layout does not care how it is measured. */
export type Measure = (text: string, font: string) => number;

function curve(ax: number, ay: number, bx: number, by: number): string {
  const mx = (ax + bx) / 2;
  return `M${ax},${ay} C${mx},${ay} ${mx},${by} ${bx},${by}`;
}

export function layoutMindmap(map: MindMap, measure: Measure, folded: ReadonlySet<number> = new Set()): MindLayout {
  const width = (kind: MindNodeKind, text: string) => Math.min(MAX_WIDTH, Math.max(MIN_WIDTH[kind], Math.ceil(measure(text, FONT[kind])) + 2 * PAD_X));
  const rootW = width("root", map.root);
  const branchW = Math.max(0, ...map.branches.map((b) => width("branch", b.title)));
  const branchX = rootW + COLUMN_GAP;
  const childX = branchX + branchW + COLUMN_GAP;
  const nodes: MindNode[] = [];
  const edges: MindEdge[] = [];
  let row = 0;
  const nextRowY = () => row++ * (BOX_HEIGHT + ROW_GAP);
  let right = childX;
  const branchNodes: MindNode[] = [];
  map.branches.forEach((b, i) => {
    const isFolded = folded.has(i);
    const kids: MindNode[] = [];
    if (!isFolded) {
      b.children.forEach((c, k) => {
        const w = width("child", c);
        const node: MindNode = { id: `c${i}.${k}`, kind: "child", text: c, x: childX, y: nextRowY(), w, h: BOX_HEIGHT };
        right = Math.max(right, childX + w);
        kids.push(node);
      });
    }
    const y = kids.length ? (kids[0]!.y + kids[kids.length - 1]!.y) / 2 : nextRowY();
    const bw = width("branch", b.title);
    const node: MindNode = { id: `b${i}`, kind: "branch", text: b.title, x: branchX, y, w: bw, h: BOX_HEIGHT, branch: i, folded: isFolded };
    right = Math.max(right, branchX + bw);
    branchNodes.push(node);
    nodes.push(node, ...kids);
    for (const k of kids) edges.push({ from: node.id, to: k.id, d: curve(node.x + node.w, node.y + BOX_HEIGHT / 2, k.x, k.y + BOX_HEIGHT / 2) });
  });
  const rootY = branchNodes.length ? (branchNodes[0]!.y + branchNodes[branchNodes.length - 1]!.y) / 2 : 0;
  const root: MindNode = { id: "root", kind: "root", text: map.root, x: 0, y: rootY, w: rootW, h: BOX_HEIGHT };
  nodes.unshift(root);
  for (const b of branchNodes) edges.unshift({ from: "root", to: b.id, d: curve(root.w, rootY + BOX_HEIGHT / 2, b.x, b.y + BOX_HEIGHT / 2) });
  const height = Math.max(BOX_HEIGHT, row * (BOX_HEIGHT + ROW_GAP) - ROW_GAP);
  return { nodes, edges, width: right, height };
}

/** A canvas measure (falls back to 7 px a character where there is no canvas). */
export function canvasMeasure(): Measure {
  const ctx = typeof document !== "undefined" ? document.createElement("canvas").getContext("2d") : null;
  return (text, font) => {
    if (!ctx) return Array.from(text).length * 7;
    ctx.font = font;
    return ctx.measureText(text).width;
  };
}

/** The map drawn on a dotted canvas with a 16 px margin, as PNG bytes. */
export async function mindmapPng(layout: MindLayout, scale = 2): Promise<Blob> {
  const margin = 16;
  const canvas = document.createElement("canvas");
  canvas.width = Math.ceil((layout.width + 2 * margin) * scale);
  canvas.height = Math.ceil((layout.height + 2 * margin) * scale);
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2d context");
  ctx.scale(scale, scale);
  ctx.fillStyle = "#fbfbfa";
  ctx.fillRect(0, 0, layout.width + 2 * margin, layout.height + 2 * margin);
  ctx.fillStyle = "#d6d6d2";
  for (let x = 8; x < layout.width + 2 * margin; x += 16) for (let y = 8; y < layout.height + 2 * margin; y += 16) ctx.fillRect(x, y, 1.2, 1.2);
  ctx.translate(margin, margin);
  ctx.strokeStyle = "#a5a6f6";
  ctx.lineWidth = 1.5;
  for (const e of layout.edges) ctx.stroke(new Path2D(e.d));
  for (const n of layout.nodes) {
    ctx.fillStyle = n.kind === "root" ? "#6366f1" : n.kind === "branch" ? "#eef2ff" : "#ffffff";
    ctx.strokeStyle = n.kind === "child" ? "#e5e7eb" : "#6366f1";
    ctx.beginPath();
    ctx.roundRect(n.x, n.y, n.w, n.h, 8);
    ctx.fill();
    ctx.stroke();
    ctx.fillStyle = n.kind === "root" ? "#ffffff" : "#1f2937";
    ctx.font = FONT[n.kind];
    ctx.textBaseline = "middle";
    let text = n.text;
    while (text.length > 1 && ctx.measureText(text).width > n.w - 2 * PAD_X) text = text.slice(0, -2) + "…";
    ctx.fillText(text, n.x + PAD_X, n.y + n.h / 2);
  }
  const blob = await new Promise<Blob | null>((r) => canvas.toBlob(r, "image/png"));
  if (!blob) throw new Error("no PNG");
  return blob;
}
