import { describe, expect, it } from "vitest";
import { clipDuration, linkCardRow, memoDigest, tableUnit } from "./digest";

describe("list-row digest", () => {
  it.each([
    ["a heading, body lines and tasks", "# Weekly **plan**\nShip the [release](https://x.io)\n- [x] done one\n- [ ] call [[memo:abc|Ana]]\n- [ ] book room\nthen `rest`", {
      title: "Weekly plan",
      body: "Ship the release then rest",
      task: "call Ana",
      openTasks: 2,
    }],
    ["frontmatter is left out", "---\ntitle: x\n---\n> quoted *idea*\n\nsecond line[^1]", { title: "quoted idea", body: "second line", task: undefined, openTasks: 0 }],
    ["a table is one unit", "Budget\n| Item | Cost | Item |\n|---|---|---|\n| a | 1 | b |", { title: "Budget", body: "表格：Item · Cost", task: undefined, openTasks: 0 }],
    ["markers and images carry no words", "<!--img:attachments/a-->\n![pic](x.png) Caption", { title: "Caption", body: "", task: undefined, openTasks: 0 }],
    ["empty text", "", { title: "", body: "", task: undefined, openTasks: 0 }],
  ])("%s", (_name, content, expected) => {
    expect(memoDigest(content)).toEqual(expected);
  });

  it.each([
    ["| A | B | C | D |", 2, "表格：A · B · C"],
    ["| Header 1 | column2 | 列3 |", 4, "表格 · 3 列 × 4 行"],
    ["|  |  |", 1, "表格 · 2 列 × 1 行"],
    ["| Name | HEADER 2 |", 0, "表格：Name"],
  ])("table %s", (header, rows, expected) => {
    expect(tableUnit(header, rows)).toBe(expected);
  });
});

describe("compact link card", () => {
  it.each([
    ["a leading link names it", "[Rust 2025 roadmap](https://blog.rust-lang.org/x) via feed\nmore", { title: "Rust 2025 roadmap", video: undefined }],
    ["else the first line", "  Notes on **caching**\n[a](b)", { title: "Notes on caching", video: undefined }],
    ["a video drops its play mark", "▶ [Talk](https://v.example/1)\n<!--video:attachments/v1 poster:attachments/p1 duration:95-->", { title: "Talk", video: { posterName: "attachments/p1", durationSeconds: 95 } }],
  ])("%s", (_name, content, expected) => {
    const row = linkCardRow(content);
    expect(row.title).toBe(expected.title);
    if (expected.video) expect(row.video).toMatchObject(expected.video);
    else expect(row.video).toBeUndefined();
  });

  it.each([
    [0, "0:00"],
    [59.6, "1:00"],
    [95, "1:35"],
    [3600, "60:00"],
  ])("%s seconds read %s", (s, text) => expect(clipDuration(s)).toBe(text));
});
