import { ConnectError, Code, type ConnectRouter, type HandlerContext } from "@connectrpc/connect";
import { create, toJsonString } from "@bufbuild/protobuf";
import {
  CaptureLinkClipResponseSchema,
  CaptureMode,
  CaptureProgress_Stage,
  LinkClipService,
  Memo_LinkCardSchema,
  MemoSchema,
  type CaptureLinkClipRequest,
  type CaptureLinkClipResponse,
  type CaptureWarning,
  type Memo_LinkCard_ClipMedia,
} from "@quorvale/proto";
import type { Element, Root, RootContent } from "hast";
import { unified } from "unified";
import rehypeParse from "rehype-parse";
import rehypeSanitize from "rehype-sanitize";
import rehypeRemark from "rehype-remark";
import remarkStringify from "remark-stringify";
import { clipAi } from "../ai/voice.js";
import type { App } from "../app.js";
import { MEMO_UID_RE } from "../util.js";

export interface LinkClipOptions {
  /** Hosts whose pages want the reader's own sign-in: without the page's HTML they answer "login_required". */
  loginHosts?: string[];
  /** Largest page read, in bytes (default 4 MiB). */
  maxPageBytes?: number;
  /** How long a page fetch may take (default 20 s). */
  fetchTimeoutMs?: number;
}

export interface LinkClipTesting {
  /** The next capture stream ends after its first progress message, without a preview, result or error. */
  endNextStreamEarly(): void;
}

type Event = CaptureLinkClipResponse["event"];

export interface ClipArticle {
  title: string;
  byline: string;
  summary: string;
  siteName: string;
  publishedAt: string;
  body: string;
  images: string[];
  videos: string[];
}

function attr(el: Element, name: string): string {
  const v = el.properties?.[name];
  return Array.isArray(v) ? v.join(" ") : v == null ? "" : String(v);
}

function textOf(node: RootContent | Root): string {
  if (node.type === "text") return node.value;
  if ("children" in node) return node.children.map((c) => textOf(c as RootContent)).join("");
  return "";
}

function walk(node: Root | RootContent, visit: (el: Element) => void): void {
  if (node.type === "element") visit(node);
  if ("children" in node) for (const c of node.children) walk(c as RootContent, visit);
}

/** Title, byline and Markdown body of a page: the HTML is sanitised before it becomes Markdown. */
export function extractArticle(html: string, pageUrl: string): ClipArticle {
  const tree = unified().use(rehypeParse).parse(html) as Root;
  const meta = new Map<string, string>();
  let docTitle = "";
  let h1 = "";
  walk(tree, (el) => {
    if (el.tagName === "meta") {
      const key = (attr(el, "property") || attr(el, "name")).toLowerCase();
      if (key && !meta.has(key)) meta.set(key, attr(el, "content").trim());
    } else if (el.tagName === "title" && !docTitle) docTitle = textOf(el).trim();
    else if (el.tagName === "h1" && !h1) h1 = textOf(el).trim();
  });
  // Elements that carry no readable text go whole (the sanitiser would keep their text), and the
  // addresses the body keeps are made absolute against the page.
  const dropped = new Set(["head", "script", "style", "noscript", "template", "iframe", "svg", "canvas", "object", "embed", "form", "button"]);
  const prune = (node: Root | Element) => {
    node.children = node.children.filter((c) => !(c.type === "element" && dropped.has(c.tagName))) as typeof node.children;
    for (const c of node.children) {
      if (c.type !== "element") continue;
      for (const key of ["href", "src"]) {
        const v = c.properties?.[key];
        if (typeof v === "string" && v) {
          try {
            c.properties[key] = new URL(v, pageUrl).href;
          } catch {
            delete c.properties[key];
          }
        }
      }
      prune(c);
    }
  };
  prune(tree);
  const sanitized = unified().use(rehypeSanitize).runSync(tree) as Root;
  // The body only: the page's own h1 becomes the memo's title line, not a second heading.
  const images: string[] = [];
  const videos: string[] = [];
  let droppedTitle = false;
  const strip = (node: Root | Element) => {
    node.children = node.children.filter((c) => {
      if (c.type !== "element") return true;
      if (c.tagName === "h1" && !droppedTitle) return !(droppedTitle = true);
      if (c.tagName === "img") {
        const src = attr(c, "src");
        if (src) images.push(src);
      }
      if (c.tagName === "video") {
        const src = attr(c, "src");
        if (src) videos.push(src);
      }
      strip(c);
      return true;
    }) as typeof node.children;
  };
  strip(sanitized);
  const mdast = unified().use(rehypeRemark).runSync(sanitized);
  const body = unified().use(remarkStringify).stringify(mdast as never).trim();
  let host = "";
  try {
    host = new URL(pageUrl).hostname.replace(/^www\./, "");
  } catch {
    // no host: no site name from it
  }
  return {
    title: meta.get("og:title") || docTitle || h1 || pageUrl,
    byline: meta.get("author") || meta.get("article:author") || "",
    summary: meta.get("og:description") || meta.get("description") || "",
    siteName: meta.get("og:site_name") || host,
    publishedAt: meta.get("article:published_time") || "",
    body,
    images,
    videos,
  };
}

/** The memo text of a clipped article: title line, byline block (author, source address), body. */
export function clipMemoText(a: ClipArticle, url: string, note: string): string {
  const lines = [`# ${a.title.replace(/\s+/g, " ")}`, ""];
  if (a.byline) lines.push(a.byline.replace(/\s+/g, " "));
  lines.push(url);
  if (a.publishedAt) lines.push(a.publishedAt.slice(0, 10));
  lines.push("");
  if (note.trim()) lines.push(note.trim(), "");
  lines.push(a.body);
  return lines.join("\n").trim() + "\n";
}

class ClipFailure extends Error {
  constructor(
    readonly code: string,
    message: string,
    readonly retryable = false,
    readonly maxRunes = 0,
  ) {
    super(message);
  }
}

async function fetchPage(url: string, maxBytes: number, timeoutMs: number): Promise<{ html: string; finalUrl: string }> {
  let res: Response;
  const signal = AbortSignal.timeout(timeoutMs);
  try {
    res = await fetch(url, { redirect: "follow", signal, headers: { accept: "text/html,*/*;q=0.5" } });
  } catch (e) {
    if (signal.aborted) throw new ClipFailure("capture_timeout", "the page took too long to answer", true);
    throw new ClipFailure("fetch_failed", `the page could not be fetched: ${(e as Error).message}`, true);
  }
  if (!/^https?:$/.test(new URL(res.url || url).protocol)) throw new ClipFailure("invalid_url", "only http and https pages can be clipped");
  if (!res.ok) throw new ClipFailure("fetch_failed", `the page answered ${res.status}`, res.status >= 500);
  if (Number(res.headers.get("content-length") ?? 0) > maxBytes) {
    await res.body?.cancel();
    throw new ClipFailure("page_too_large", "the page is too large to read");
  }
  const chunks: Uint8Array[] = [];
  let size = 0;
  try {
    const reader = res.body?.getReader();
    for (;;) {
      if (!reader) break;
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > maxBytes) {
        await reader.cancel();
        throw new ClipFailure("page_too_large", "the page is too large to read");
      }
      chunks.push(value);
    }
  } catch (e) {
    if (e instanceof ClipFailure) throw e;
    if (signal.aborted) throw new ClipFailure("capture_timeout", "the page took too long to answer", true);
    throw new ClipFailure("fetch_failed", `the page could not be read: ${(e as Error).message}`, true);
  }
  return { html: Buffer.concat(chunks).toString("utf8"), finalUrl: res.url || url };
}

function hostIsListed(url: string, hosts: string[]): boolean {
  let host: string;
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    return false;
  }
  return hosts.some((h) => host === h || host.endsWith(`.${h}`));
}

export function registerLinkClipService(router: ConnectRouter, app: App, options: LinkClipOptions = {}): LinkClipTesting {
  const maxBytes = options.maxPageBytes ?? 4 * 1024 * 1024;
  const timeoutMs = options.fetchTimeoutMs ?? 20_000;
  const loginHosts = (options.loginHosts ?? []).map((h) => h.toLowerCase());
  const running = new Set<string>();
  let cutNext = false;

  const ev = (event: Event): CaptureLinkClipResponse => create(CaptureLinkClipResponseSchema, { event });
  const progress = (stage: CaptureProgress_Stage) => ev({ case: "progress", value: { stage } as never });

  async function* capture(req: CaptureLinkClipRequest, ctx: HandlerContext): AsyncGenerator<CaptureLinkClipResponse> {
    const caller = app.caller(ctx);
    yield progress(CaptureProgress_Stage.VALIDATING);
    if (cutNext) {
      cutNext = false;
      return;
    }
    let url: URL;
    try {
      url = new URL(req.url.trim());
      if (!/^https?:$/.test(url.protocol)) throw new Error("scheme");
    } catch {
      throw new ClipFailure("invalid_url", "only http and https addresses can be clipped");
    }
    const memoId = req.memoId || "";
    if (memoId && !MEMO_UID_RE.test(memoId)) throw new ClipFailure("invalid_memo_id", "the memo id is not valid");
    const key = `${caller.userId}:${memoId || url.href}`;
    if (running.has(key)) throw new ClipFailure("capture_in_progress", "this link is being captured already", true);
    running.add(key);
    try {
      const existing = memoId ? app.memos.row(memoId) : undefined;
      if (existing && existing.creator_id !== caller.userId) throw new ClipFailure("memo_not_owned", "the memo belongs to another user");

      if (req.mode === CaptureMode.LINK) {
        if (req.preview) throw new ClipFailure("invalid_request", "a link-only clip has no preview");
        yield progress(CaptureProgress_Stage.SAVING);
        const card = create(Memo_LinkCardSchema, { url: url.href, resolvedUrl: url.href, cardOnly: true, fetchLevel: "link", captureKind: "link" });
        yield* save(caller, memoId, `${url.href}\n`, card, [], 0, 0);
        return;
      }

      let html = req.clientHtml;
      let finalUrl = url.href;
      if (req.mode === CaptureMode.SELECTION && req.selectionHtml) html = req.selectionHtml;
      if (!html) {
        if (hostIsListed(url.href, loginHosts)) throw new ClipFailure("login_required", "the page requires the reader's sign-in");
        yield progress(CaptureProgress_Stage.FETCHING);
        ({ html, finalUrl } = await fetchPage(url.href, maxBytes, timeoutMs));
      } else if (Buffer.byteLength(html) > maxBytes) {
        throw new ClipFailure("page_too_large", "the page is too large to read");
      }
      yield progress(CaptureProgress_Stage.EXTRACTING);
      const article = extractArticle(html, finalUrl);
      if (!article.body && !article.title) throw new ClipFailure("content_empty", "the page has no readable content");
      const content = clipMemoText(article, finalUrl, req.note);
      const limit = app.instance.memoRelated().contentLengthLimit;
      const runes = Array.from(content).length;
      if (limit > 0 && runes > limit) throw new ClipFailure("content_too_long", `the article has ${runes} characters`, false, limit);
      if (req.preview) {
        yield ev({
          case: "preview",
          value: {
            title: article.title,
            content: article.body,
            resolvedUrl: finalUrl,
            siteName: article.siteName,
            author: article.byline,
            publisher: "",
            summary: article.summary,
            publishedAt: article.publishedAt,
            imageCount: article.images.length,
            videoCount: article.videos.length,
            warnings: [],
          } as never,
        });
        return;
      }
      // The stand-in mirrors no media: every image and video stays on the original site.
      const media: Omit<Memo_LinkCard_ClipMedia, "$typeName">[] = [
        ...article.images.map((u) => ({ originalUrl: u, attachmentUid: "", status: "external", errorCode: "download_failed", kind: "image" })),
        ...article.videos.map((u) => ({ originalUrl: u, attachmentUid: "", status: "external", errorCode: "download_failed", kind: "video" })),
      ];
      const card = create(Memo_LinkCardSchema, {
        url: url.href,
        resolvedUrl: finalUrl,
        title: article.title,
        siteName: article.siteName,
        captureKind: "article",
        fetchLevel: req.clientHtml ? "client" : "server",
        author: article.byline,
        summary: article.summary,
        publishedAt: article.publishedAt,
        media: media as never,
      });
      const warnings = media.map((m) => ({ code: "media_not_mirrored", message: "kept the original address", url: m.originalUrl }));
      yield progress(CaptureProgress_Stage.SAVING);
      yield* save(caller, memoId, content, card, warnings, article.images.length, article.videos.length);
    } finally {
      running.delete(key);
    }
  }

  function* save(
    caller: ReturnType<App["caller"]>,
    memoId: string,
    content: string,
    card: ReturnType<typeof create<typeof Memo_LinkCardSchema>>,
    warnings: Omit<CaptureWarning, "$typeName">[],
    externalImages: number,
    videos: number,
  ): Generator<CaptureLinkClipResponse> {
    const existing = memoId ? app.memos.row(memoId) : undefined;
    if (existing) {
      // A memo that already exists under this id is left as it is.
      yield ev({
        case: "result",
        value: {
          memo: app.memos.toProto(existing, caller.userId),
          deduplicated: true,
          warnings: [...warnings, { code: "existing_note_not_modified", message: "the memo already exists", url: "" }],
          mirroredImageCount: 0,
          externalImageCount: externalImages,
          videoCount: videos,
        } as never,
      });
      return;
    }
    const created = app.memos.createMemo(caller, create(MemoSchema, { content }), memoId);
    const uid = created.name.slice("memos/".length);
    app.db.prepare("UPDATE memo SET link_card = ? WHERE uid = ?").run(toJsonString(Memo_LinkCardSchema, card), uid);
    yield ev({
      case: "result",
      value: {
        memo: app.memos.toProto(app.memos.row(uid)!, caller.userId),
        deduplicated: false,
        warnings,
        mirroredImageCount: 0,
        externalImageCount: externalImages,
        videoCount: videos,
      } as never,
    });
  }

  const ai = clipAi(app);
  const aiOn = () => {
    if (!app.opts.ai) throw new ConnectError("ai_not_configured: the AI service is not configured", Code.FailedPrecondition);
  };
  router.service(LinkClipService, {
    generateClipSummary(req, ctx) {
      aiOn();
      return ai.summary(app.caller(ctx), req) as never;
    },
    generateClipMindmap(req, ctx) {
      aiOn();
      return ai.mindmap(app.caller(ctx), req) as never;
    },
    async *captureLinkClip(req, ctx) {
      try {
        yield* capture(req, ctx);
      } catch (e) {
        if (e instanceof ClipFailure) {
          yield ev({ case: "error", value: { code: e.code, message: e.message, maxRunes: e.maxRunes, retryable: e.retryable } as never });
          return;
        }
        if (e instanceof ConnectError) throw e;
        throw new ConnectError(String((e as Error)?.message ?? e), Code.Internal);
      }
    },
  });
  return { endNextStreamEarly: () => void (cutNext = true) };
}
