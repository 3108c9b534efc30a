import { describe, expect, it } from "vitest";
import {
  attachmentImageUrl,
  attachmentNameOfUrl,
  attachmentThumbnailUrl,
  audioMarkerOfLine,
  audioMarkerPositions,
  fileMarkerOfLine,
  hasAttachmentMarker,
  imageMarker,
  imageMarkerOfLine,
  markerForAttachment,
  markerPresent,
  parseImageMarkers,
  parseVideoLinkMarkers,
  parseVideoMarkers,
  referencedAttachmentNames,
  removeAudioMarkerLines,
  renameMarkers,
  setImageMarkerWidth,
  stripImageUrlWidth,
  stripPlayGlyph,
  videoFileLinkOfLine,
  videoLinkMarkerOfLine,
  videoMarker,
  videoMarkerOfLine,
  widthOfImageUrl,
} from "./markers";

describe("marker grammar", () => {
  it.each([
    ["<!--img:attachments/abc width=50-->", { name: "attachments/abc", width: 50 }],
    ["<!--img:attachments/abc width=0-->", { name: "attachments/abc" }],
    ["<!--img:attachments/abc width=101-->", { name: "attachments/abc" }],
    ["<!--img:attachments/abc  -->", { name: "attachments/abc" }],
    ["  <!--img:attachments/a_b-9 width=7-->\t", { name: "attachments/a_b-9", width: 7 }],
    ["<!--img:attachments/a.b-->", null],
    ["<!--img:attachments/abc", null],
    ["<!--img:attachments/abc width=-->", null],
    ["<!--img:attachments/abc width=1234-->", null],
    ["see <!--img:attachments/abc--> here", null],
  ])("imageMarkerOfLine(%j)", (line, want) => {
    expect(imageMarkerOfLine(line)).toEqual(want);
  });

  it("all-markers parsers find markers anywhere", () => {
    const text = "see <!--img:attachments/a width=30--> and <!--img:attachments/b-->";
    expect(parseImageMarkers(text)).toEqual([
      { name: "attachments/a", width: 30, index: 4, raw: "<!--img:attachments/a width=30-->" },
      { name: "attachments/b", index: 42, raw: "<!--img:attachments/b-->" },
    ]);
  });

  it("video, video-link, audio and file markers", () => {
    const v = "<!--video:attachments/vid poster:attachments/p1 duration:12-->";
    expect(videoMarkerOfLine(v)).toEqual({ name: "attachments/vid", posterName: "attachments/p1", durationSeconds: 12 });
    expect(parseVideoMarkers("<!--video:attachments/v-->")[0]).toEqual({ name: "attachments/v", index: 0, raw: "<!--video:attachments/v-->" });
    expect(videoLinkMarkerOfLine("<!--video-link:attachments/p href:https://x.test/v?a=1 -->")).toEqual({
      posterName: "attachments/p",
      href: "https://x.test/v?a=1",
    });
    expect(parseVideoLinkMarkers("<!--video-link:attachments/p-->")).toEqual([]);
    expect(audioMarkerOfLine(" <!--audio:attachments/r1--> ")).toBe("attachments/r1");
    expect(fileMarkerOfLine("<!--file:attachments/f-->")).toBe("attachments/f");
  });

  it("builders", () => {
    expect(imageMarker("attachments/abc", "30")).toBe("<!--img:attachments/abc width=30-->");
    expect(imageMarker("attachments/abc", "30.5")).toBe("<!--img:attachments/abc-->");
    expect(imageMarker("attachments/abc", 0)).toBe("<!--img:attachments/abc-->");
    expect(videoMarker("attachments/v", "attachments/p")).toBe("<!--video:attachments/v poster:attachments/p-->");
    expect(setImageMarkerWidth("  <!--img:attachments/abc width=20-->  ", null)).toBe("<!--img:attachments/abc-->");
    expect(setImageMarkerWidth("  <!--img:attachments/abc-->", 40)).toBe("<!--img:attachments/abc width=40-->");
    expect(setImageMarkerWidth("text", 40)).toBe("text");
  });

  it.each([
    [{ name: "attachments/a", type: "audio/midi" }, "<!--file:attachments/a-->"],
    [{ name: "attachments/a", type: "audio/webm" }, "<!--audio:attachments/a-->"],
    [{ name: "attachments/a", type: "" }, "<!--img:attachments/a-->"],
    [{ name: "attachments/a", type: "image/png" }, "<!--img:attachments/a-->"],
    [{ name: "attachments/a", type: "application/pdf" }, "<!--file:attachments/a-->"],
  ])("markerForAttachment(%j)", (att, want) => {
    expect(markerForAttachment(att)).toBe(want);
  });

  it("markerForAttachment gives a video marker with its poster", () => {
    expect(markerForAttachment({ name: "attachments/v", type: "video/mp4" }, { name: "attachments/p" })).toBe(
      "<!--video:attachments/v poster:attachments/p-->",
    );
  });

  it("markerPresent matches whole names of the attachment's kind", () => {
    const text = "<!--img:attachments/ab-->\n<!--audio:attachments/r-->";
    expect(markerPresent(text, { name: "attachments/ab", type: "image/png" })).toBe(true);
    expect(markerPresent(text, { name: "attachments/a", type: "image/png" })).toBe(false);
    expect(markerPresent(text, { name: "attachments/ab", type: "application/zip" })).toBe(false);
    expect(markerPresent(text, { name: "attachments/r", type: "audio/mpeg" })).toBe(true);
  });
});

describe("names and renaming", () => {
  it("collects names in kind order", () => {
    const text = "<!--video:attachments/v poster:attachments/p-->\n<!--img:attachments/i-->\n<!--img:attachments/i-->";
    expect(referencedAttachmentNames(text)).toEqual(["attachments/i", "attachments/v", "attachments/p"]);
    expect(hasAttachmentMarker("plain <!-- comment -->")).toBe(false);
    expect(hasAttachmentMarker("x <!--file:")).toBe(true);
  });

  it("renames whole names only, in every kind, inside code too", () => {
    const text = [
      "<!--img:attachments/a width=200-->",
      "<!--img:attachments/ab width=20-->",
      "`<!--audio:attachments/a-->`",
      "<!--video:attachments/a poster:attachments/p1 duration:12-->",
      "<!--video:attachments/v poster:attachments/a-->",
      "<!--video-link:attachments/a href:https://x-->",
      "<!--file:attachments/a -->",
    ].join("\n");
    const { content, changed } = renameMarkers(text, { "attachments/a": "attachments/S1", "attachments/p1": "attachments/q9", "attachments/zz": "x" });
    expect(content).toBe(
      [
        "<!--img:attachments/S1-->",
        "<!--img:attachments/ab width=20-->",
        "`<!--audio:attachments/S1-->`",
        "<!--video:attachments/S1 poster:attachments/q9 duration:12-->",
        "<!--video:attachments/v poster:attachments/S1-->",
        "<!--video-link:attachments/S1 href:https://x-->",
        "<!--file:attachments/S1-->",
      ].join("\n"),
    );
    expect(changed).toBe(2);
    expect(renameMarkers("none", new Map([["attachments/a", "attachments/b"]]))).toEqual({ content: "none", changed: 0 });
  });
});

describe("audio lines", () => {
  it("removeAudioMarkerLines drops marker lines and tidies blank runs", () => {
    expect(removeAudioMarkerLines("intro\n\n<!--audio:attachments/r-->\n\n\ntext\n")).toBe("intro\n\ntext");
  });

  it.each([
    ["intro\n\n<!--audio:attachments/r1-->\n\noutro", 1],
    ["#tag\n\n<!--audio:attachments/r1-->", 0],
    ["```\ncode\n```\n<!--audio:attachments/r1-->", 0],
    ["a\n\nb\nc\n\n<!--audio:attachments/r1-->", 2],
    ["a\n<!--audio:attachments/r1-->", 1],
  ])("audioMarkerPositions(%j)", (text, after) => {
    expect(audioMarkerPositions(text)).toEqual([{ name: "attachments/r1", afterParagraph: after }]);
  });
});

describe("video file links and addresses", () => {
  it.each([
    ["[Demo](https://x.test/a/clip.MP4?sig=1)", { url: "https://x.test/a/clip.MP4?sig=1", title: "Demo" }],
    ["  [ ▶ Demo ](http://x.test/v.m3u8)  ", { url: "http://x.test/v.m3u8", title: "▶ Demo" }],
    ["[Demo](ftp://x.test/clip.mp4)", null],
    ["[Demo](https://x.test/clip.mp4x)", null],
    ["[Demo](https://x.test/page?f=clip.mp4)", null],
    ["see [Demo](https://x.test/clip.mp4)", null],
  ])("videoFileLinkOfLine(%j)", (line, want) => {
    expect(videoFileLinkOfLine(line)).toEqual(want);
  });

  it("stripPlayGlyph", () => {
    expect(stripPlayGlyph("▶  Demo")).toBe("Demo");
    expect(stripPlayGlyph("Demo ▶")).toBe("Demo ▶");
  });

  it("builds and reads image addresses", () => {
    expect(attachmentImageUrl("attachments/a", "https://api.example")).toBe("https://api.example/file/attachments/a/image");
    expect(attachmentThumbnailUrl("attachments/a", "https://api.example/")).toBe("https://api.example/file/attachments/a/image?thumbnail=1280");
    expect(attachmentNameOfUrl("https://api.example/file/attachments/a/image#w=30")).toBe("attachments/a");
    expect(attachmentNameOfUrl("https://api.example/file/attachments/a/image/x")).toBeNull();
    expect(widthOfImageUrl("u#w=30")).toBe(30);
    expect(widthOfImageUrl("u#w=300")).toBeNull();
    expect(stripImageUrlWidth("u/image#w=300")).toBe("u/image");
  });
});
