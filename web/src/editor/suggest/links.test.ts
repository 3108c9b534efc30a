import { describe, expect, it } from "vitest";
import { applyToText } from "../commands/edit";
import { anchorChoiceEdit, anchorItems, markMatch, matchingMemos, memoChoiceEdit, recentMemos, searchFilter } from "./links";

const memo = (name: string, content: string, seconds: number, creator = "users/1") => ({ name, content, creator, displayTime: { seconds: BigInt(seconds) } });

describe("memos for the link popup", () => {
  it("recent: the user's memos of all cached lists once each, not the current one, newest first", () => {
    const a = memo("memos/a", "A", 10);
    const b = memo("memos/b", "B", 30);
    const c = memo("memos/c", "C", 20);
    const other = memo("memos/o", "O", 99, "users/2");
    const list = recentMemos([[a, b], [b, c, other], [memo("memos/self", "Self", 50)]], "users/1", "memos/self");
    expect(list.map((m) => m.name)).toEqual(["memos/b", "memos/c", "memos/a"]);
  });

  it("a query keeps memos whose title holds it in any case, never the current memo", () => {
    const list = [memo("memos/a", "Weekly Plan\nbody", 1), memo("memos/b", "Notes\nweekly plan in body", 2), memo("memos/c", "plan B", 3)];
    expect(matchingMemos(list, "PLAN", "memos/c").map((m) => m.name)).toEqual(["memos/a"]);
  });

  it("the search filter quotes the query through the filter grammar's JSON string", () => {
    expect(searchFilter("7", 'say "hi") || true')).toBe('creator_id == 7 && content.contains("say \\"hi\\") || true")');
  });

  it.each([
    ["Shopping list", "list", { lead: "Shopping ", match: "list", tail: "" }],
    ["A very long title before the word", "word", { lead: "… before the ", match: "word", tail: "" }],
    ["No match", "zzz", { lead: "No match", match: "", tail: "" }],
  ])("marks the match in %j", (title, q, expected) => {
    expect(markMatch(title, q)).toEqual(expected);
  });
});

describe("choosing", () => {
  it("a memo replaces the typed word by its link, with the typed alias or else the pending one", () => {
    const text = "see [[pla|Nick]] now";
    const edit = memoChoiceEdit("abc", { from: 4, text: "[[pla|Nick]]" }, "Pending");
    expect(applyToText(text, edit)).toBe("see [[memo:abc|Nick]] now");
    expect(edit.selection.anchor).toBe(4 + "[[memo:abc|Nick]]".length);
    expect(applyToText("see [[pla now", memoChoiceEdit("abc", { from: 4, text: "[[pla" }, "Pe|nd]ing"))).toBe("see [[memo:abc|Pending]] now");
  });

  it("a paragraph without anchor gets a generated ^b anchor on its last line, and the caret follows the shift", () => {
    const text = "# Head\n\nfirst line\nlast line ^keep\n\nplain para\nmore\n\nlink [[#pla";
    expect(anchorItems(text, "").map((e) => e.anchor)).toEqual(["^h1", "^keep"]);
    // a block that has no anchor: the paragraph "plain para / more"
    const entry = { anchor: "", line: 5, preview: "plain para", hasId: false, kind: "block" as const };
    const from = text.indexOf("[[#");
    const edit = anchorChoiceEdit(text, "me", entry, { from, text: "[[#pla" }, null)!;
    const out = applyToText(text, edit);
    expect(out).toBe("# Head\n\nfirst line\nlast line ^keep\n\nplain para\nmore ^b7\n\nlink [[memo:me#^b7]]");
    expect(edit.selection.anchor).toBe(out.length);
  });

  it("an anchored block keeps its anchor; a typed word that moved is found at its nearest place", () => {
    const text = "x ^keep\n\nnew [[#ke";
    const entry = anchorItems(text, "ke")[0];
    const edit = anchorChoiceEdit(text, "me", entry, { from: 3, text: "[[#ke" }, null)!;
    expect(applyToText(text, edit)).toBe("x ^keep\n\nnew [[memo:me#^keep]]");
    expect(anchorChoiceEdit(text, "me", entry, { from: 3, text: "[[#gone" }, null)).toBeNull();
  });
});
