import { describe, expect, it } from "vitest";
import { exportFileName } from "./exportName";

describe("export file names", () => {
  it.each([
    ["a/b:c?", "markdown", "a_b_c_.md"],
    ['# x\\y*z"<>|', "pdf", "x_y_z____.pdf"],
    ["# Title: part 2\n\nbody", "html", "Title_ part 2.html"],
    ["---\ntitle: front\n---\n\nAfter the block", "docx", "After the block.docx"],
    ["\ufeffWith a mark", "epub", "With a mark.epub"],
    ["\n\n  \n> - [x] **bold** and `code` [link](https://x.test) done[^1]", "markdown", "bold and code link done.md"],
    ["...dots...", "markdown", "dots.md"],
    ["", "markdown", "笔记.md"],
    ["???", "markdown", "___.md"],
    ["...", "markdown", "note.md"],
    ["---\nunclosed block", "markdown", "---.md"],
    ["keep snake_case names", "markdown", "keep snake_case names.md"],
  ] as const)("%j as %s gives %j", (content, format, name) => {
    expect(exportFileName(content, format)).toBe(name);
  });

  it("cuts the line to 40 code points before replacing, counting astral characters once", () => {
    const line = "😀".repeat(45);
    expect(exportFileName(line, "markdown")).toBe(`${"😀".repeat(40)}.md`);
    expect(exportFileName(`${"a".repeat(39)}:bcdef`, "pdf")).toBe(`${"a".repeat(39)}_.pdf`);
  });
});
