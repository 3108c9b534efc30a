import { describe, expect, it } from "vitest";
import { collectContentTags, foldMetrics, foldedStyle, hideTagOnlyLines, isTagOnlyLine } from "./contentHelpers";
import { filterStyle } from "./schema";
import { recognizePlatformVideo } from "./videoHosts";

describe("memo content rules", () => {
  it("folds at 21 lines on a 1,000 px desktop window and 7 on a phone with a 28 px pitch", () => {
    expect(foldMetrics(16, 1.75, 1280, 1000)).toEqual({ pitch: 28, lines: 21, threshold: 588 });
    expect(foldMetrics(16, 1.75, 390, 1000)).toEqual({ pitch: 28, lines: 7, threshold: 196 });
    expect(foldMetrics(0, 1.75, 1280, 100).lines).toBe(3);
    const s = foldedStyle(588, 28, 28);
    expect(s.maxHeight).toBe("588px");
    expect(s.mask).toContain("95.238%");
  });

  it("finds tag-only lines and folds their runs into one empty line", () => {
    expect(isTagOnlyLine("  #a #b/c  ")).toBe(true);
    expect(isTagOnlyLine("# heading")).toBe(false);
    expect(isTagOnlyLine("#a text")).toBe(false);
    expect(hideTagOnlyLines("one\n#a\n\n#b\ntwo\n#c\n")).toBe("one\n\ntwo");
    expect(hideTagOnlyLines("one\n\ntwo")).toBe("one\n\ntwo");
  });

  it("collects tags of tag-only lines and the end of the last line, ignoring case repeats", () => {
    expect(collectContentTags("#A\nbody text #b #a\n")).toEqual({ tags: ["A", "b"], body: "body text" });
    expect(collectContentTags("mail x@y.z#no")).toEqual({ tags: [], body: "mail x@y.z#no" });
  });

  it("keeps only plain colour declarations in memo styles", () => {
    expect(filterStyle("color: red; background-color: #ff0")).toBe("color: red; background-color: #ff0");
    expect(filterStyle("color: url(x); background: url(https://e.test/a.png); position: fixed")).toBe("");
    expect(filterStyle("COLOR: rgb(1, 2, 3); color: expression(alert(1))")).toBe("color: rgb(1, 2, 3)");
  });

  it.each([
    ["https://www.bilibili.com/video/BV1xx411c7mD?p=1", "https://player.bilibili.com/player.html?bvid=BV1xx411c7mD"],
    ["https://www.bilibili.com/video/BV1xx411c7mD?p=3", "https://player.bilibili.com/player.html?bvid=BV1xx411c7mD&page=3"],
    ["https://player.bilibili.com/player.html?aid=9", "https://player.bilibili.com/player.html?aid=9"],
    ["https://mp.weixin.qq.com/mp/readtemplate?t=pages/video_player_tmpl&vid=wxv_1", "https://mp.weixin.qq.com/mp/readtemplate?t=pages/video_player_tmpl&vid=wxv_1"],
  ])("recognises %s", (url, embed) => {
    expect(recognizePlatformVideo(url)?.embedUrl).toBe(embed);
  });

  it.each(["http://www.bilibili.com/video/BV1xx", "https://player.bilibili.com/player.html", "https://mp.weixin.qq.com/mp/readtemplate?t=x&vid=wxv_1", "not a url", "https://evil.test/video/BV1"])(
    "leaves %s as a link",
    (url) => expect(recognizePlatformVideo(url)).toBeNull(),
  );
});
