// The plain map tiles of development and tests.
import sharp from "sharp";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { parseTilePath } from "../src/tiles.js";
import { startTestServer, type TestServer } from "./helpers.js";

let server: TestServer;
beforeAll(async () => {
  server = await startTestServer();
});
afterAll(() => server.stop());

describe("map tiles", () => {
  it.each([
    ["/tiles/light/0/0/0.png", { theme: "light", z: 0, x: 0, y: 0 }],
    ["/tiles/dark/3/7/5.png", { theme: "dark", z: 3, x: 7, y: 5 }],
    ["/tiles/light/19/524287/0.png", { theme: "light", z: 19, x: 524287, y: 0 }],
    // Outside the zoom's grid, past the deepest zoom, another theme or form.
    ["/tiles/light/3/8/0.png", undefined],
    ["/tiles/light/20/0/0.png", undefined],
    ["/tiles/sepia/1/0/0.png", undefined],
    ["/tiles/light/1/0/0.jpg", undefined],
    ["/tiles/light/1/-1/0.png", undefined],
    ["/tiles/light/../../etc/passwd", undefined],
  ])("%s names %o", (path, tile) => {
    expect(parseTilePath(path)).toEqual(tile);
  });

  it("answers a 256-pixel PNG a page of any origin may draw, light and dark apart; no tile for a bad path", async () => {
    const shades: number[] = [];
    for (const theme of ["light", "dark"]) {
      const res = await fetch(`${server.url}/tiles/${theme}/2/1/3.png`, { headers: { origin: "app://quorvale" } });
      expect(res.status).toBe(200);
      expect(res.headers.get("content-type")).toBe("image/png");
      expect(res.headers.get("access-control-allow-origin")).toBe("*");
      const image = sharp(Buffer.from(await res.arrayBuffer()));
      expect(await image.metadata()).toMatchObject({ format: "png", width: 256, height: 256 });
      const { data } = await image.raw().toBuffer({ resolveWithObject: true });
      // A pixel inside the tile, away from the grid line.
      const at = (128 * 256 + 128) * (data.length / 65536);
      shades.push(data[at]!);
    }
    expect(shades[0]).toBeGreaterThan(200);
    expect(shades[1]).toBeLessThan(80);
    expect((await fetch(`${server.url}/tiles/light/2/4/0.png`)).status).toBe(404);
    expect((await fetch(`${server.url}/tiles/light/2/1/3.png`, { method: "POST" })).status).toBe(405);
  });
});
