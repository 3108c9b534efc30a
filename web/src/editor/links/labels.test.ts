import { describe, expect, it } from "vitest";
import { memoLinkList, settledLinkLabel, wikiLabelsSignature, type WikiLinkLabel } from "./labels";

const texts = { deletedNote: "Deleted note", untitled: "Untitled" };
const ref = (uid: string, anchor = "", alias = "") => ({ key: `${uid}#${anchor}|${alias}`, uid, anchor, alias });

describe("memo link list", () => {
  it("keeps links outside code, not embeds, one per key in order of first appearance", () => {
    const text = "[[memo:b|x]] `[[memo:c]]` ![[memo:d]]\n```\n[[memo:e]]\n```\n[[memo:a#^b1]] [[memo:b|x]] [[memo:b]]";
    expect(memoLinkList(text).map((l) => l.key)).toEqual(["b#|x", "a#^b1|", "b#|"]);
  });
});

describe("label of a settled link", () => {
  it.each<[string, Parameters<typeof settledLinkLabel>[1], ReturnType<typeof ref>, Partial<WikiLinkLabel>]>([
    ["a live memo: its title, cut to 24 code points", { memo: { content: "A title that is much longer than twenty-four\nbody" }, failed: false }, ref("a"), { text: "A title that is much lon…", dead: false, recoverable: false, targetFull: "A title that is much longer than twenty-four" }],
    ["the alias wins the text, the target stays the title", { memo: { content: "Title\nbody" }, failed: false }, ref("a", "", "Nick"), { text: "Nick", target: "Title", dead: false }],
    ["an anchored block's text", { memo: { content: "Title\n\nThe block ^b1" }, failed: false }, ref("a", "b1"), { text: "The block", target: "The block" }],
    ["a failed query with an alias: the alias, dead", { failed: true }, ref("a", "", "Kept"), { text: "Kept", dead: true }],
    ["a failed query without alias: the deleted text", { failed: true }, ref("a"), { text: "Deleted note", dead: true }],
    ["an archived memo: dead and recoverable", { memo: { content: "Old", state: 2 }, failed: false }, ref("a"), { text: "Old", dead: true, recoverable: true }],
    ["an empty live memo: untitled", { memo: { content: "" }, failed: false }, ref("a"), { text: "Untitled", dead: false }],
  ])("%s", (_name, result, link, expected) => {
    const label = settledLinkLabel(link, result, texts);
    expect(label).toMatchObject(expected);
    // without a memo no title is known
    if (!result.memo) expect(label.target).toBeUndefined();
  });
});

describe("label signature", () => {
  it("changes with what a link shows and not with the order of entries", () => {
    const a = new Map<string, WikiLinkLabel>([
      ["x#|", { text: "X", dead: false }],
      ["y#|", { text: "Y", dead: false }],
    ]);
    const b = new Map<string, WikiLinkLabel>([
      ["y#|", { text: "Y", dead: false }],
      ["x#|", { text: "X", dead: false }],
    ]);
    const sig = (labels: Map<string, WikiLinkLabel>, deadTitle = "gone") => wikiLabelsSignature({ labels, deadTitle });
    expect(sig(a)).toBe(sig(b));
    expect(sig(a)).not.toBe(sig(a, "other"));
    expect(sig(a)).not.toBe(sig(new Map([...a, ["x#|", { text: "X", dead: true }]])));
    expect(sig(a)).not.toBe(sig(new Map([...a, ["x#|", { text: "X2", dead: false }]])));
  });
});
