import { describe, expect, it } from "vitest";
import { adminRows, profileShareUrl, statsSublabel } from "./rules";

describe("me page and profile rules", () => {
  it("joins the three figures with their words, and is empty while the statistics load", () => {
    const words = { memos: "memos", tags: "tags", days: "days" };
    expect(statsSublabel({ total: 120, tags: 7, days: 31 }, words)).toBe("120 memos · 7 tags · 31 days");
    expect(statsSublabel({ total: 0, tags: 0, days: 0 }, words)).toBe("0 memos · 0 tags · 0 days");
    expect(statsSublabel(undefined, words)).toBe("");
  });

  it("percent-encodes the user name in the share address", () => {
    expect(profileShareUrl("app://quorvale", "ann lee/王")).toBe("app://quorvale/u/ann%20lee%2F%E7%8E%8B");
    expect(profileShareUrl("http://127.0.0.1:5173", "ann")).toBe("http://127.0.0.1:5173/u/ann");
  });

  it("gives administrators the nine admin rows in catalog order, others none", () => {
    expect(adminRows("ADMIN")).toEqual(["member", "ops-stats", "system", "memo-related", "storage", "sso", "ai-tags", "notification", "feedback"]);
    expect(adminRows("USER")).toEqual([]);
    expect(adminRows(undefined)).toEqual([]);
  });
});
