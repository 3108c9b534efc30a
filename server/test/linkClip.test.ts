import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { MessageInitShape } from "@bufbuild/protobuf";
import { CaptureLinkClipRequestSchema, CaptureMode, InstanceService, LinkClipService, type CaptureLinkClipResponse } from "@quorvale/proto";
import { signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let alice: Session;
let pages: http.Server;
let origin = "";
let releaseSlow: (() => void) | undefined;

const ARTICLE = `<!doctype html><html><head><title>Tide Tables</title>
<meta name="author" content="Ada King"><meta name="description" content="How tides are predicted.">
<meta property="og:site_name" content="Sea Notes"><meta property="article:published_time" content="2026-01-05T08:00:00Z">
<script>alert("x")</script><style>p{}</style></head>
<body><h1>Tide Tables</h1><p>The moon <b>pulls</b> the sea. <a href="/more">More</a></p>
<img src="/pic.png" onerror="alert(1)"><p>Second paragraph.</p><iframe src="/frame"></iframe></body></html>`;

beforeAll(async () => {
  pages = http.createServer((req, res) => {
    const send = (body: string) => {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(body);
    };
    if (req.url === "/article") return send(ARTICLE);
    if (req.url === "/redirect") {
      res.writeHead(302, { location: "/article" });
      return res.end();
    }
    if (req.url === "/huge") return send(`<p>${"a".repeat(4 * 1024 * 1024)}</p>`);
    if (req.url === "/slow") {
      releaseSlow = () => send(ARTICLE);
      return;
    }
    send("<p>other</p>");
  });
  await new Promise<void>((r) => pages.listen(0, "127.0.0.1", r));
  origin = `http://127.0.0.1:${(pages.address() as AddressInfo).port}`;
  server = await startTestServer({ linkClip: { loginHosts: ["signin.test"] } });
  alice = await signUp(server.url, "alice");
});
afterAll(async () => {
  await server.stop();
  await new Promise((r) => pages.close(r));
});

const id = (n: number) => n.toString(16).padStart(32, "0");

async function run(req: MessageInitShape<typeof CaptureLinkClipRequestSchema>): Promise<CaptureLinkClipResponse[]> {
  const out: CaptureLinkClipResponse[] = [];
  for await (const m of alice.client(LinkClipService).captureLinkClip(req)) out.push(m);
  return out;
}
const last = (msgs: CaptureLinkClipResponse[]) => msgs[msgs.length - 1]!.event;
const errorOf = (msgs: CaptureLinkClipResponse[]) => {
  const e = last(msgs);
  return e.case === "error" ? e.value : undefined;
};

describe("CaptureLinkClip", () => {
  it("previews, then saves under the given memo id with the article's link card; a second save leaves the memo", async () => {
    const preview = await run({ url: `${origin}/redirect`, memoId: id(1), mode: CaptureMode.PAGE, preview: true });
    expect(preview[0]!.event.case).toBe("progress");
    const p = last(preview);
    if (p.case !== "preview") throw new Error(`no preview: ${p.case}`);
    expect(p.value).toMatchObject({ title: "Tide Tables", siteName: "Sea Notes", author: "Ada King", summary: "How tides are predicted.", resolvedUrl: `${origin}/article`, imageCount: 1 });
    expect(await alice.memos.listMemos({}).then((r) => r.memos.length)).toBe(0); // a preview saves nothing

    const saved = await run({ url: `${origin}/redirect`, memoId: id(1), mode: CaptureMode.PAGE, preview: false });
    const r = last(saved);
    if (r.case !== "result") throw new Error(`no result: ${r.case}`);
    const memo = r.value.memo!;
    expect(memo.name).toBe(`memos/${id(1)}`);
    expect(memo.content.split("\n").slice(0, 4)).toEqual(["# Tide Tables", "", "Ada King", `${origin}/article`]);
    expect(memo.content).toContain("The moon **pulls** the sea.");
    for (const gone of ["alert", "<script", "<iframe", "onerror", "p{}"]) expect(memo.content).not.toContain(gone);
    expect(memo.linkCard).toMatchObject({ captureKind: "article", author: "Ada King", summary: "How tides are predicted.", resolvedUrl: `${origin}/article` });
    expect(memo.linkCard!.media.map((m) => [m.originalUrl, m.status, m.errorCode, m.kind])).toEqual([[`${origin}/pic.png`, "external", "download_failed", "image"]]);
    expect(r.value.externalImageCount).toBe(1);
    expect(r.value.warnings.map((w) => w.code)).toEqual(["media_not_mirrored"]);
    // The stored memo carries the card too.
    expect((await alice.memos.getMemo({ name: memo.name })).linkCard?.captureKind).toBe("article");

    const again = last(await run({ url: `${origin}/article`, memoId: id(1), mode: CaptureMode.PAGE }));
    if (again.case !== "result") throw new Error("no result");
    expect(again.value.warnings.map((w) => w.code)).toContain("existing_note_not_modified");
    expect(again.value.memo!.content).toBe(memo.content);
  });

  it("saves only the link in link mode, and takes the page's HTML from the client when given", async () => {
    const link = last(await run({ url: `${origin}/article`, memoId: id(2), mode: CaptureMode.LINK }));
    if (link.case !== "result") throw new Error("no result");
    expect(link.value.memo!.content.trim()).toBe(`${origin}/article`);
    expect(link.value.memo!.linkCard?.captureKind).not.toBe("article");

    // A listed sign-in host is read only from the client's HTML.
    const url = "https://www.signin.test/p/1";
    expect(errorOf(await run({ url, memoId: id(3), mode: CaptureMode.PAGE }))?.code).toBe("login_required");
    const withHtml = last(await run({ url, memoId: id(3), mode: CaptureMode.PAGE, clientHtml: "<title>Signed</title><p>Members only text.</p>" }));
    if (withHtml.case !== "result") throw new Error(`no result: ${JSON.stringify(withHtml)}`);
    expect(withHtml.value.memo!.content).toContain("Members only text.");
    expect(withHtml.value.memo!.content.startsWith("# Signed\n")).toBe(true);
  });

  it("answers the error codes the clients handle", async () => {
    expect(errorOf(await run({ url: `${origin}/huge`, memoId: id(4), mode: CaptureMode.PAGE }))?.code).toBe("page_too_large");
    expect(errorOf(await run({ url: "file:///etc/passwd", memoId: id(4), mode: CaptureMode.PAGE }))?.code).toBe("invalid_url");

    // A second capture into the same memo while the first runs.
    const first = run({ url: `${origin}/slow`, memoId: id(5), mode: CaptureMode.PAGE, preview: true });
    await new Promise((r) => setTimeout(r, 200));
    const busy = errorOf(await run({ url: `${origin}/slow`, memoId: id(5), mode: CaptureMode.PAGE, preview: true }));
    expect(busy).toMatchObject({ code: "capture_in_progress", retryable: true });
    releaseSlow!();
    expect(last(await first).case).toBe("preview");

    // Over the instance's length limit.
    const instance = alice.client(InstanceService);
    const setting = await instance.getInstanceSetting({ name: "instance/settings/MEMO_RELATED" });
    if (setting.value.case !== "memoRelatedSetting") throw new Error("no memo setting");
    setting.value.value.contentLengthLimit = 40;
    await instance.updateInstanceSetting({ setting });
    try {
      const tooLong = errorOf(await run({ url: `${origin}/article`, memoId: id(6), mode: CaptureMode.PAGE }));
      expect(tooLong).toMatchObject({ code: "content_too_long", maxRunes: 40 });
    } finally {
      setting.value.value.contentLengthLimit = 0;
      await instance.updateInstanceSetting({ setting });
    }
  });

  it("can end a stream early without a terminal message", async () => {
    server.testing.linkClip.endNextStreamEarly();
    const msgs = await run({ url: `${origin}/article`, memoId: id(7), mode: CaptureMode.PAGE });
    expect(msgs.map((m) => m.event.case)).toEqual(["progress"]);
    // Only the next stream.
    expect(last(await run({ url: `${origin}/article`, memoId: id(7), mode: CaptureMode.PAGE, preview: true })).case).toBe("preview");
  });
});
