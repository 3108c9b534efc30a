import { describe, expect, it } from "vitest";
import { fetchWebPicture } from "./webImage";

const png = (bytes: number, headers: Record<string, string> = {}) =>
  new Response(new Uint8Array(bytes), { headers: { "Content-Type": "image/png", ...headers } });

describe("fetching a web picture", () => {
  it("fetches without credentials and names the file after the address", async () => {
    const seen: Array<[string, RequestInit | undefined]> = [];
    const file = await fetchWebPicture("https://e.com/a/cat%20one.png?x=1", async (url, init) => {
      seen.push([String(url), init]);
      return png(10);
    });
    expect([file.name, file.type, file.size]).toEqual(["cat one.png", "image/png", 10]);
    expect(seen[0]![1]).toMatchObject({ credentials: "omit" });
  });

  it.each<[string, string, () => Response]>([
    ["a local path", "file:///etc/passwd", () => png(1)],
    ["a data address", "data:image/png;base64,AAAA", () => png(1)],
    ["a failed answer", "https://e.com/a.png", () => new Response("no", { status: 404 })],
    ["a body that is not a picture", "https://e.com/a.png", () => new Response("<html>", { headers: { "Content-Type": "text/html" } })],
    ["a body past the cap", "https://e.com/a.png", () => png(2048)],
    ["an announced length past the cap", "https://e.com/a.png", () => png(10, { "Content-Length": "999999" })],
  ])("refuses %s", async (_name, address, answer) => {
    let asked = false;
    const fetcher = async () => {
      asked = true;
      return answer();
    };
    await expect(fetchWebPicture(address, fetcher as typeof fetch, 1024)).rejects.toThrow();
    if (!address.startsWith("http")) expect(asked).toBe(false);
  });

  it("stops reading a stream that passes the cap", async () => {
    let pulled = 0;
    const endless = new ReadableStream<Uint8Array>({
      pull(c) {
        pulled++;
        c.enqueue(new Uint8Array(512));
      },
    });
    const fetcher = async () => new Response(endless, { headers: { "Content-Type": "image/png" } });
    await expect(fetchWebPicture("https://e.com/a.png", fetcher as typeof fetch, 4096)).rejects.toThrow("too large");
    expect(pulled).toBeLessThan(20);
  });
});
