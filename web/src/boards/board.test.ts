import { describe, expect, it } from "vitest";
import { Code, ConnectError } from "@connectrpc/connect";
import { boardSvg, fetchBoard, isDarkThemeName } from "./board";

describe("boards as embeds read them", () => {
  it.each([
    ["light theme, both pictures", false, { svgLight: "L", svgDark: "D" }, "L"],
    ["dark theme, both pictures", true, { svgLight: "L", svgDark: "D" }, "D"],
    ["dark theme, only a light picture", true, { svgLight: "L", svgDark: "" }, "L"],
    ["light theme, only a dark picture", false, { svgLight: "", svgDark: "D" }, "D"],
    ["no board", true, null, ""],
  ])("picks the picture: %s", (_n, dark, board, expected) => {
    expect(boardSvg(board, dark)).toBe(expected);
  });

  it("reads dark themes by their key", () => {
    expect([isDarkThemeName("default-dark"), isDarkThemeName("default"), isDarkThemeName(null)]).toEqual([true, false, false]);
  });

  it("gives null for a missing board and passes other failures on", async () => {
    const failing = (code: Code) => ({ getBoard: async () => Promise.reject(new ConnectError("x", code)) }) as never;
    expect(await fetchBoard("b", failing(Code.NotFound))).toBeNull();
    await expect(fetchBoard("b", failing(Code.PermissionDenied))).rejects.toMatchObject({ code: Code.PermissionDenied });
  });
});
