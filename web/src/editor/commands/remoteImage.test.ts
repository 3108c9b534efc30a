import { describe, expect, it } from "vitest";
import { remoteImageAt } from "./remoteImage";

describe("the remote image under the caret", () => {
  it.each<[string, string, string | null]>([
    ["the image the caret is in", "a ![x](https://e.com/1.png) ![y](https://e.com/2.png)‸ b", "https://e.com/2.png"],
    ["else the first on the caret's line", "‸see ![x](https://e.com/1.png) and ![y](https://e.com/2.png)", "https://e.com/1.png"],
    ["an address in angle brackets with a title", 'x ![a](<http://e.com/p.gif> "t")‸', "http://e.com/p.gif"],
    ["not one on another line", "![x](https://e.com/1.png)\ntext‸", null],
    ["never a local path", "![x](/home/me/secret.png)‸", null],
    ["never a file address", "![x](file:///etc/passwd)‸", null],
    ["never a data address", "![x](data:image/png;base64,AAAA)‸", null],
    ["never a relative one", "![x](img/a.png)‸", null],
    ["a plain link is no image", "[x](https://e.com/1.png)‸", null],
    ["a local image first, a web one after it", "![x](./a.png) ![y](https://e.com/b.png)‸", "https://e.com/b.png"],
  ])("%s", (_name, marked, url) => {
    const caret = marked.indexOf("‸");
    const text = marked.replace("‸", "");
    const found = remoteImageAt(text, caret);
    expect(found?.url ?? null).toBe(url);
    if (found) expect(text.slice(found.from, found.to)).toBe(found.markdown);
  });
});
