import { describe, expect, it } from "vitest";
import { cardBody, cardDate, plainPreview } from "./cardText";

describe("walk card text", () => {
  it.each([
    ["![a](x.png)\n正文\n<!--img:attachments/1 width=200-->", "正文"],
    ["  <!--audio:attachments/2-->  \n", ""],
    ["行内 ![a](x.png) 图片", "行内 ![a](x.png) 图片"],
    ["<!--img:a--> 后面还有字", "<!--img:a--> 后面还有字"],
  ])("%j", (content, body) => {
    expect(cardBody(content)).toBe(body);
  });

  it.each([
    ["## 标题", "标题"],
    ["> 引用", "引用"],
    ["- [ ] 任务", "任务"],
    ["1. 第一", "第一"],
    ["#标签 不是标题", "#标签 不是标题"],
  ])("preview %j", (preview, plain) => {
    expect(plainPreview(preview)).toBe(plain);
  });

  it("shows the year only for other years", () => {
    const now = new Date(2026, 5, 1);
    expect(cardDate(new Date(2026, 2, 4).getTime() / 1000, "en", now)).toBe("Mar 4");
    expect(cardDate(new Date(2024, 2, 4).getTime() / 1000, "en", now)).toBe("Mar 4, 2024");
  });
});
