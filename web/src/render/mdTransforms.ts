// Syntax-tree passes of the memo renderer. Each runs once over the tree and turns memo-specific text
// (attachment markers, embeds, wiki links, task metadata, blank lines) into nodes that carry the element
// they become (data.hName / hProperties), so the standard Markdown-to-HTML converter draws them.

import type { Html, Link, ListItem, Nodes, Paragraph, Parent, PhrasingContent, Root, RootContent, Text } from "mdast";
import {
  attachmentThumbnailUrl,
  audioMarkerOfLine,
  blockAnchorOf,
  fileMarkerOfLine,
  imageMarkerOfLine,
  parseBoardEmbed,
  parseMemoEmbed,
  scanWikiLinks,
  stripBlockAnchor,
  tokenizeHashtags,
  videoLinkMarkerOfLine,
  videoMarkerOfLine,
  type WikiLinkMatch,
} from "../format";
import { recognizePlatformVideo } from "./videoHosts";
import { escapeDeepTags, isVoidTag, TAG_RE, type HtmlDepthState } from "./htmlDepth";

type Props = Record<string, string | string[] | number | boolean | undefined>;

/** A node the converter draws as `tagName` with `props`; `value` keeps the source that produced it. */
function customNode(type: string, tagName: string, props: Props, value: string, children: PhrasingContent[] = []): RootContent {
  const clean: Props = {};
  for (const [k, v] of Object.entries(props)) if (v !== undefined) clean[k] = v;
  return {
    type,
    value,
    children,
    data: { hName: tagName, hProperties: clean, hChildren: children.length ? undefined : [] },
  } as unknown as RootContent;
}

const textNode = (value: string): Text => ({ type: "text", value });

const isParent = (n: Nodes): n is Nodes & Parent => Array.isArray((n as Parent).children);

/**
 * Rebuilds the children of parent in one pass: each child is replaced by what fn gives, or kept when fn
 * gives null. One new array instead of a splice per change, so no pass is quadratic in the number of
 * children or spreads an unbounded list into one call.
 */
function rebuildChildren(parent: Parent, fn: (node: Nodes) => Nodes[] | null): void {
  const kids = parent.children as Nodes[];
  let out: Nodes[] | null = null;
  for (let i = 0; i < kids.length; i++) {
    const r = fn(kids[i]);
    if (r === null) {
      if (out) out.push(kids[i]);
      continue;
    }
    if (!out) out = kids.slice(0, i);
    for (const n of r) out.push(n);
  }
  if (out) parent.children = out as never;
}

function appendAll<T>(target: T[], items: readonly T[]): void {
  for (const x of items) target.push(x);
}

// ---------------------------------------------------------------------------------------------
// Depth limits

/**
 * Syntax trees deeper than this are cut: the deeper part becomes its plain text. The parse already limits
 * containers (block quotes, list items) to 64 levels, two tree levels each; inline nesting (emphasis in
 * emphasis …) has no limit of its own, and every later pass and the element mapping recurse.
 */
export const MAX_TREE_DEPTH = 160;

const PHRASING_PARENTS = new Set(["paragraph", "heading", "emphasis", "strong", "delete", "link", "linkReference", "tableCell"]);

/** The text under node, without recursion (the node may be arbitrarily deep). */
function flatText(node: Nodes): string {
  let out = "";
  const stack: Nodes[] = [node];
  while (stack.length > 0) {
    const n = stack.pop()!;
    if ("value" in n && typeof n.value === "string" && !isParent(n)) out += n.value;
    else if (n.type === "break") out += "\n";
    if (isParent(n)) for (let i = n.children.length - 1; i >= 0; i--) stack.push(n.children[i] as Nodes);
  }
  return out;
}

export function limitTreeDepth(tree: Root): void {
  const stack: Array<[Parent, number]> = [[tree, 0]];
  while (stack.length > 0) {
    const [parent, depth] = stack.pop()!;
    const kids = parent.children as Nodes[];
    for (let i = 0; i < kids.length; i++) {
      const c = kids[i];
      if (!isParent(c)) continue;
      if (depth + 1 < MAX_TREE_DEPTH) {
        stack.push([c, depth + 1]);
        continue;
      }
      const text = textNode(flatText(c));
      kids[i] = (PHRASING_PARENTS.has(parent.type) ? text : ({ type: "paragraph", children: [text] } as Paragraph)) as never;
    }
  }
}

function htmlNodesInOrder(tree: Root): Html[] {
  const out: Html[] = [];
  const stack: Nodes[] = [tree];
  while (stack.length > 0) {
    const n = stack.pop()!;
    if (n.type === "html") out.push(n);
    else if (isParent(n)) for (let i = n.children.length - 1; i >= 0; i--) stack.push(n.children[i] as Nodes);
  }
  return out;
}

/** Raw HTML beyond MAX_HTML_DEPTH, counted over the whole memo, shown as text. */
export function limitHtmlDepth(tree: Root): void {
  const state: HtmlDepthState = { depth: 0, escaped: 0 };
  for (const node of htmlNodesInOrder(tree)) node.value = escapeDeepTags(node.value, state);
}

// ---------------------------------------------------------------------------------------------
// 1-3. Inline media

/** Image, audio, video, video-link and file markers, and paragraphs that hold one platform video link. */
export function transformInlineMedia(tree: Root, apiBase: string): void {
  const walk = (parent: Parent, ancestors: string[]) => {
    const inPhrasingBlock = parent.type === "paragraph" || parent.type === "heading";
    for (let i = 0; i < parent.children.length; i++) {
      const node = parent.children[i] as Nodes;
      if (node.type === "html") {
        const replaced = mediaForHtml(node, inPhrasingBlock, apiBase);
        if (replaced) parent.children.splice(i, 1, replaced as never);
        continue;
      }
      if (node.type === "paragraph") {
        const video = platformVideoOf(node);
        if (video) {
          parent.children.splice(i, 1, video as never);
          continue;
        }
      }
      if (isParent(node)) walk(node, [...ancestors, node.type]);
    }
  };
  walk(tree, []);
}

function mediaForHtml(node: Html, inPhrasingBlock: boolean, apiBase: string): RootContent | PhrasingContent | null {
  const raw = node.value;
  if (!raw.includes("<!--")) return null;
  const image = imageMarkerOfLine(raw);
  if (image) {
    const src = attachmentThumbnailUrl(image.name, apiBase) + (image.width ? `#w=${image.width}` : "");
    const img = { type: "image", url: src, alt: "", title: null } as PhrasingContent;
    return inPhrasingBlock ? img : ({ type: "paragraph", children: [img] } as Paragraph);
  }
  if (inPhrasingBlock) return null;
  const audio = audioMarkerOfLine(raw);
  if (audio) return customNode("inlineAudioNode", "div", { className: ["memo-audio"], dataAudioName: audio }, raw);
  const video = videoMarkerOfLine(raw);
  if (video) {
    return customNode(
      "inlineVideoNode",
      "div",
      {
        className: ["memo-video"],
        dataVideoName: video.name,
        dataVideoPosterName: video.posterName,
        dataVideoDuration: video.durationSeconds ? String(video.durationSeconds) : undefined,
      },
      raw,
    );
  }
  const link = videoLinkMarkerOfLine(raw);
  if (link) {
    return customNode("inlineVideoLinkNode", "div", { className: ["memo-video-link"], dataVideoName: link.posterName, dataVideoHref: link.href }, raw);
  }
  const file = fileMarkerOfLine(raw);
  if (file) return customNode("inlineFileNode", "div", { className: ["memo-file"], dataFileName: file }, raw);
  return null;
}

function plainText(node: Nodes): string {
  if (node.type === "text" || node.type === "inlineCode") return node.value;
  if (isParent(node)) return (node.children as Nodes[]).map(plainText).join("");
  return "";
}

function platformVideoOf(paragraph: Paragraph): RootContent | null {
  const meaningful = paragraph.children.filter((c) => !(c.type === "text" && c.value.trim() === ""));
  if (meaningful.length !== 1 || meaningful[0].type !== "link") return null;
  const link = meaningful[0] as Link;
  const video = recognizePlatformVideo(link.url);
  if (!video) return null;
  return customNode(
    "platformVideoNode",
    "div",
    {
      className: ["memo-platform-video"],
      dataVideoUrl: video.embedUrl,
      dataVideoExternalUrl: video.externalUrl,
      dataVideoTitle: plainText(link).trim(),
      dataVideoProvider: video.provider,
    },
    `[${plainText(link)}](${link.url})`,
  );
}

// ---------------------------------------------------------------------------------------------
// 7. Soft line breaks become hard breaks

export function hardenSoftBreaks(tree: Root): void {
  const walk = (parent: Parent) => {
    rebuildChildren(parent, (node) => {
      if (node.type === "text" && node.value.includes("\n")) {
        const parts = node.value.split("\n");
        const out: Nodes[] = [];
        parts.forEach((p, k) => {
          if (k > 0) out.push({ type: "break" });
          // the spaces that end a line or begin the next are not shown
          const piece = k < parts.length - 1 ? p.replace(/[ \t]+$/, "") : p;
          const trimmed = k > 0 ? piece.replace(/^[ \t]+/, "") : piece;
          if (trimmed) out.push(textNode(trimmed));
        });
        return out;
      }
      if (isParent(node) && node.type !== "code") walk(node);
      return null;
    });
  };
  walk(tree);
}

// ---------------------------------------------------------------------------------------------
// 8. Blank-line spacing

const spacer = (): RootContent => customNode("blankSpacer", "div", { className: ["memo-blank-spacer"] }, "");
const seam = (): RootContent => customNode("blankSeam", "div", { className: ["memo-blank-seam"] }, "");

function gapMarkers(k: number): RootContent[] {
  if (k <= 0) return [];
  if (k === 1) return [seam()];
  return Array.from({ length: Math.floor(k / 2) }, spacer);
}

const startLine = (n: Nodes) => n.position?.start.line;
const endLine = (n: Nodes) => n.position?.end.line;

/** Inserts blank-line markers between sibling blocks of the root, block quotes, lists and list items. */
export function insertBlankSpacing(tree: Root): void {
  const original = tree.children.slice();
  spaceChildren(tree);
  const first = original[0];
  const last = original[original.length - 1];
  const docEnd = tree.position?.end.line;
  if (first && startLine(first) !== undefined) {
    const top = Math.floor((startLine(first)! - 1) / 2);
    if (top > 0) tree.children = [...Array.from({ length: top }, spacer), ...tree.children] as never;
  }
  if (last && last.type !== "footnoteDefinition" && endLine(last) !== undefined && docEnd !== undefined) {
    const k = docEnd - endLine(last)! - 1;
    const bottom = k > 0 ? Math.ceil(k / 2) : 0;
    for (let i = 0; i < bottom; i++) tree.children.push(spacer() as never);
  }
}

function spaceChildren(parent: Parent): void {
  const kids = parent.children as Nodes[];
  for (const child of kids) {
    if (child.type === "blockquote" || child.type === "listItem") spaceChildren(child);
    else if (child.type === "list") spaceList(child);
  }
  if (parent.type === "list") return;
  const out: Nodes[] = [];
  kids.forEach((child, i) => {
    out.push(child);
    const next = kids[i + 1];
    if (!next) return;
    const a = endLine(child);
    const b = startLine(next);
    if (a === undefined || b === undefined) return;
    appendAll(out, gapMarkers(b - a - 1) as Nodes[]);
  });
  parent.children = out as never;
}

function spaceList(list: Parent): void {
  const items = list.children as ListItem[];
  items.forEach((item, i) => {
    spaceChildren(item);
    const next = items[i + 1];
    if (!next) return;
    const a = endLine(item);
    const b = startLine(next);
    if (a === undefined || b === undefined) return;
    appendAll(item.children as Nodes[], gapMarkers(b - a - 1) as Nodes[]);
  });
}

// ---------------------------------------------------------------------------------------------
// 9. Paragraph splitting ("normal" and "compact" spacing)

function htmlDepthChange(raw: string): number {
  let d = 0;
  for (const m of raw.matchAll(TAG_RE)) {
    if (isVoidTag(m[2], m[3])) continue;
    d += m[1] === "/" ? -1 : 1;
  }
  return d;
}

const blankPiece = (nodes: PhrasingContent[]) =>
  nodes.every((n) => (n.type === "text" && n.value.trim() === "") || n.type === "break");

/** Splits paragraphs under the root and block quotes at each line break outside an open HTML element. */
export function splitParagraphsAtBreaks(tree: Root): void {
  const visit = (parent: Parent) => {
    const out: Nodes[] = [];
    for (const child of parent.children as Nodes[]) {
      if (child.type === "blockquote") visit(child);
      if (child.type !== "paragraph" || !child.children.some((c) => c.type === "break")) {
        out.push(child);
        continue;
      }
      let depth = 0;
      let piece: PhrasingContent[] = [];
      const pieces: PhrasingContent[][] = [];
      for (const c of child.children) {
        if (c.type === "html") depth = Math.max(0, depth + htmlDepthChange(c.value));
        if (c.type === "break" && depth === 0) {
          pieces.push(piece);
          piece = [];
          continue;
        }
        piece.push(c);
      }
      pieces.push(piece);
      for (const p of pieces) {
        if (p.length === 0 || blankPiece(p)) continue;
        out.push({ type: "paragraph", children: p, data: child.data ? { ...child.data } : undefined } as Paragraph);
      }
    }
    parent.children = out as never;
  };
  visit(tree);
}

// ---------------------------------------------------------------------------------------------
// 10. Indentation

const INDENT_START = /^\u200b(\t*)/;

export function applyIndentation(tree: Root): void {
  const visit = (parent: Parent) => {
    for (const child of parent.children as Nodes[]) {
      if (child.type === "paragraph") indentParagraph(child);
      else if (isParent(child)) visit(child);
    }
  };
  visit(tree);
}

function indentParagraph(p: Paragraph): void {
  const first = p.children[0];
  if (!first || first.type !== "text") return;
  const m = INDENT_START.exec(first.value);
  if (!m) return;
  const n = m[1].length;
  let atLineStart = true;
  for (const c of p.children) {
    if (c.type === "text" && atLineStart) c.value = c.value.replace(INDENT_START, "");
    atLineStart = c.type === "break";
  }
  p.data = { ...(p.data ?? {}), hProperties: { ...((p.data as { hProperties?: Props })?.hProperties ?? {}), dataIndent: String(n) } };
}

// ---------------------------------------------------------------------------------------------
// 11. Block anchors

export function applyBlockAnchors(tree: Root): void {
  const visit = (parent: Parent) => {
    for (const child of parent.children as Nodes[]) {
      if (child.type === "paragraph" || child.type === "heading") {
        const id = takeAnchor(child);
        if (id) setId(parent.type === "listItem" && !(parent as ListItem).spread ? parent : child, id);
      }
      if (isParent(child)) visit(child);
    }
  };
  visit(tree);
}

function takeAnchor(block: Parent): string | null {
  const last = block.children[block.children.length - 1] as Nodes | undefined;
  if (!last || last.type !== "text") return null;
  const lineStart = last.value.lastIndexOf("\n") + 1;
  const line = last.value.slice(lineStart);
  const id = blockAnchorOf(line);
  if (!id) return null;
  last.value = last.value.slice(0, lineStart) + stripBlockAnchor(line).replace(/[ \t]+$/, "");
  if (last.value === "") block.children.pop();
  return id;
}

function setId(node: Parent, id: string): void {
  const data = (node.data ?? {}) as { hProperties?: Props };
  node.data = { ...data, hProperties: { ...(data.hProperties ?? {}), id: `^${id}` } } as never;
}

// ---------------------------------------------------------------------------------------------
// 12. Embed blocks

export function transformEmbeds(tree: Root): void {
  const visit = (parent: Parent) => {
    parent.children.forEach((child, i) => {
      const node = child as Nodes;
      if (node.type === "paragraph" && node.children.length === 1 && node.children[0].type === "text") {
        const text = node.children[0].value;
        const board = parseBoardEmbed(text);
        if (board) {
          parent.children[i] = customNode("wikiEmbedNode", "div", { className: ["memo-embed"], dataUid: board.uid, dataKind: "board" }, text) as never;
          return;
        }
        const embed = parseMemoEmbed(text);
        if (embed) {
          parent.children[i] = customNode(
            "wikiEmbedNode",
            "div",
            { className: ["memo-embed"], dataUid: embed.uid, dataAnchor: embed.anchor || undefined, dataAlias: embed.alias.trim() || undefined },
            text,
          ) as never;
          return;
        }
      }
      if (isParent(node)) visit(node);
    });
  };
  visit(tree);
}

// ---------------------------------------------------------------------------------------------
// 13. Wiki links

function linkNode(m: WikiLinkMatch, source: string): PhrasingContent {
  if (m.kind === "memo") {
    const alias = m.alias.trim();
    return customNode(
      "wikiLinkNode",
      "span",
      { className: ["wiki-link"], dataUid: m.uid, dataAnchor: m.anchor || undefined, dataAlias: alias || undefined },
      source,
      [textNode(source)],
    ) as PhrasingContent;
  }
  if (m.kind === "placeholder") {
    const alias = m.alias.trim();
    return customNode("wikiLinkNode", "span", { className: ["wiki-link-draft"], dataAlias: alias }, source, [textNode(alias)]) as PhrasingContent;
  }
  const alias = m.alias.trim();
  return customNode(
    "wikiLinkNode",
    "span",
    { className: ["wiki-link-new"], dataTitle: m.title.trim(), dataAlias: alias || undefined },
    source,
    [textNode(source)],
  ) as PhrasingContent;
}

/** Text between links stays text; a "!" right before a link goes into the link's node. */
function splitAtLinks(value: string): Nodes[] | null {
  const links = scanWikiLinks(value);
  if (links.length === 0) return null;
  const out: Nodes[] = [];
  let last = 0;
  for (const m of links) {
    const start = m.index > last && value[m.index - 1] === "!" ? m.index - 1 : m.index;
    if (start > last) out.push(textNode(value.slice(last, start)));
    out.push(linkNode(m, value.slice(start, m.index + m.raw.length)) as Nodes);
    last = m.index + m.raw.length;
  }
  if (last < value.length) out.push(textNode(value.slice(last)));
  return out;
}

export function transformWikiLinks(tree: Root): void {
  const visit = (parent: Parent) => {
    rebuildChildren(parent, (node) => {
      if (node.type === "text") return node.value.includes("[[") ? splitAtLinks(node.value) : null;
      if (isParent(node) && (node as { type: string }).type !== "wikiLinkNode") visit(node);
      return null;
    });
  };
  visit(tree);
}

// ---------------------------------------------------------------------------------------------
// 14. Task metadata

const VS = "\\ufe0f?";
const DATE = "\\d{4}-\\d{1,2}-\\d{1,2}";
const EMOJI_STOP = "(?:✅|📅|❌|⏳|🛫|⏰|🔁|⏫|🔼|🔽|⏬)";
const TASK_META_RE = new RegExp(
  [
    `(✅|❌)${VS}\\s*(${DATE})`,
    `(📅|⏳|🛫)${VS}\\s*(${DATE}(?: \\d{1,2}:\\d{2})?)`,
    `(⏰)${VS}\\s*(${DATE} \\d{1,2}:\\d{2})`,
    `(🔁)${VS}\\s+([\\s\\S]+?)(?=\\s*${EMOJI_STOP}|\\s*$)`,
    `(⏫|🔼|🔽|⏬)${VS}`,
  ].join("|"),
  "gu",
);

const META_KIND: Record<string, string> = { "✅": "done", "📅": "due", "❌": "cancelled", "🛫": "start", "⏳": "scheduled", "⏰": "reminder", "🔁": "repeat" };
const PRIORITY_LEVEL: Record<string, string> = { "⏫": "high", "🔼": "medium", "🔽": "low", "⏬": "lowest" };

function metaNode(m: RegExpExecArray, done: boolean): PhrasingContent {
  const source = m[0];
  if (m[9] !== undefined) {
    return customNode("taskMetaNode", "span", { className: ["task-meta", `task-meta-priority-${PRIORITY_LEVEL[m[9]]}`], dataDate: "" }, source, [
      textNode(m[9]),
    ]) as PhrasingContent;
  }
  const emoji = m[1] ?? m[3] ?? m[5] ?? m[7];
  const value = (m[2] ?? m[4] ?? m[6] ?? "").trim();
  const kind = META_KIND[emoji];
  const props: Props = { className: ["task-meta", `task-meta-${kind}`], dataDate: kind === "repeat" ? "" : value, dataTaskDone: String(done) };
  if (kind === "repeat") props.dataRule = (m[8] ?? "").trim();
  return customNode("taskMetaNode", "span", props, source, [textNode(source)]) as PhrasingContent;
}

export function transformTaskMeta(tree: Root): void {
  const scanText = (parent: Parent, done: boolean) => {
    rebuildChildren(parent, (node) => {
      if (node.type === "listItem") return null;
      if (node.type === "text") {
        const out: Nodes[] = [];
        let last = 0;
        TASK_META_RE.lastIndex = 0;
        for (let m = TASK_META_RE.exec(node.value); m; m = TASK_META_RE.exec(node.value)) {
          if (m.index > last) out.push(textNode(node.value.slice(last, m.index)));
          out.push(metaNode(m, done) as Nodes);
          last = m.index + m[0].length;
        }
        if (out.length === 0) return null;
        if (last < node.value.length) out.push(textNode(node.value.slice(last)));
        return out;
      }
      if (isParent(node) && !(node as { type: string }).type.endsWith("Node")) scanText(node, done);
      return null;
    });
  };
  const visit = (parent: Parent) => {
    for (const child of parent.children as Nodes[]) {
      if (child.type === "listItem" && typeof child.checked === "boolean") scanText(child, child.checked);
      if (isParent(child)) visit(child);
    }
  };
  visit(tree);
}

// ---------------------------------------------------------------------------------------------
// Hashtags

/**
 * Hashtags in text become tag elements (the tag without "#" in "data-tag"), so cards can draw them as
 * chips that filter the list. Text inside links, code and the other custom nodes stays as it is.
 */
export function transformHashtags(tree: Root): void {
  const visit = (parent: Parent) => {
    rebuildChildren(parent, (node) => {
      if (node.type === "text") {
        if (!node.value.includes("#")) return null;
        const ranges = tokenizeHashtags(node.value);
        if (ranges.length === 0) return null;
        const out: Nodes[] = [];
        let last = 0;
        for (const r of ranges) {
          if (r.start > last) out.push(textNode(node.value.slice(last, r.start)));
          const source = node.value.slice(r.start, r.end);
          out.push(customNode("hashtagNode", "span", { className: ["memo-tag"], dataTag: source.slice(1) }, source, [textNode(source)]) as Nodes);
          last = r.end;
        }
        if (last < node.value.length) out.push(textNode(node.value.slice(last)));
        return out;
      }
      const type = (node as { type: string }).type;
      if (isParent(node) && type !== "link" && type !== "linkReference" && !type.endsWith("Node")) visit(node);
      return null;
    });
  };
  visit(tree);
}
