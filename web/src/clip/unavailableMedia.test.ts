import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { Memo_LinkCardSchema } from "@quorvale/proto";
import { unavailableClipImages } from "./unavailableMedia";

const WX = "https://mmbiz.qpic.cn/mmbiz_jpg/abc/640?wx_fmt=jpeg";
const card = (...media: Array<{ originalUrl: string; status: string; kind?: string }>) => ({
  linkCard: create(Memo_LinkCardSchema, { captureKind: "article", media: media.map((m) => ({ kind: "image", ...m })) }),
});

describe("images of a clipped article shown as unavailable", () => {
  it.each([
    { name: "an unmirrored image of the WeChat image service", memo: card({ originalUrl: WX, status: "external" }), want: [WX] },
    { name: "one the server mirrored", memo: card({ originalUrl: WX, status: "mirrored" }), want: [] },
    { name: "an unmirrored image elsewhere (it may still load)", memo: card({ originalUrl: "https://img.example.com/a.png", status: "external" }), want: [] },
    { name: "a host that only ends like the service is another host", memo: card({ originalUrl: "https://evilmmbiz.qpic.cn.example.com/a.png", status: "external" }), want: [] },
    { name: "an unmirrored video is no image", memo: card({ originalUrl: "https://mmbiz.qpic.cn/v.mp4", status: "external", kind: "video" }), want: [] },
    { name: "media marked as a placeholder, wherever it is", memo: card({ originalUrl: "https://img.example.com/p.png", status: "placeholder" }), want: ["https://img.example.com/p.png"] },
    { name: "an entry without an address", memo: card({ originalUrl: " ", status: "placeholder" }), want: [] },
    { name: "a memo without a link card", memo: { linkCard: undefined }, want: [] },
  ])("$name", ({ memo, want }) => {
    expect(unavailableClipImages(memo)).toEqual(want);
  });

  it("also lists the address as the renderer encodes it", () => {
    const raw = "https://mmbiz.qpic.cn/a b/图.png";
    expect(unavailableClipImages(card({ originalUrl: raw, status: "external" }))).toEqual([raw, "https://mmbiz.qpic.cn/a%20b/%E5%9B%BE.png"]);
  });
});
