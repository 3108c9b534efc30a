// The reading relations mirror against scripted answers of the relations feed.

import { describe, expect, it } from "vitest";
import { dbSelect } from "../../src/store/db";
import { configureStore } from "../../src/store/env";
import { syncReadingRelations } from "../../src/sync/readingRelations";
import { USER, usePage } from "./testing/page";

const page = usePage();

const cursor = async () =>
  (await dbSelect<{ value: string }>("SELECT value FROM sync_state WHERE key = ?", [`reading_relation_cursor:${USER}`]))[0]?.value;

function answer(body: unknown, status = 200) {
  const urls: string[] = [];
  page.fetch = async (url, init) => {
    urls.push(url);
    expect(new Headers(init?.headers).get("Authorization")).toBe("Bearer token-1");
    return new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
  };
  return urls;
}

describe("reading relations", () => {
  it("asks from 0 at first, stores records with their defaults, and moves the cursor to maxTs", async () => {
    const urls = answer({ relations: [{ memo: "memos/a", related: "memos/b" }, { memo: "memos/a", related: "memos/c", kind: "contrast", crossBook: true, reason: "r", source: "user", status: "accepted", lineHash: "h", updatedTs: 7 }], maxTs: 7 });
    expect(await syncReadingRelations(USER)).toBe(2);
    expect(urls).toEqual(["http://server.test/api/v1/reading-ai/relations-sync?since=0"]);
    expect(await dbSelect("SELECT * FROM reading_relation ORDER BY related")).toEqual([
      { memo: "memos/a", related: "memos/b", kind: "support", cross_book: 0, reason: "", source: "ai", status: "pending", line_hash: "", updated_ts: 0 },
      { memo: "memos/a", related: "memos/c", kind: "contrast", cross_book: 1, reason: "r", source: "user", status: "accepted", line_hash: "h", updated_ts: 7 },
    ]);
    expect(await cursor()).toBe("7");

    // The same pair again keeps one row with the later values; a maxTs not above the cursor leaves it.
    const next = answer({ relations: [{ memo: "memos/a", related: "memos/b", status: "rejected" }], maxTs: 7 });
    expect(await syncReadingRelations(USER)).toBe(1);
    expect(next).toEqual(["http://server.test/api/v1/reading-ai/relations-sync?since=7"]);
    expect(await dbSelect("SELECT status FROM reading_relation WHERE related = 'memos/b'")).toEqual([{ status: "rejected" }]);
    expect(await cursor()).toBe("7");
  });

  it.each([
    ["an error status", "oops", 503, "reading-ai relations-sync?since=0: 503"],
    ["a body that is not JSON", "<html>", 200, ""],
  ])("fails on %s and leaves the cursor", async (_label, body, status, message) => {
    answer(body, status);
    const failure = syncReadingRelations(USER);
    if (message) await expect(failure).rejects.toThrow(message);
    else await expect(failure).rejects.toThrow();
    expect(await cursor()).toBeUndefined();
  });

  it("does nothing offline, without a user, or without the mirror", async () => {
    const urls = answer({ relations: [], maxTs: 0 });
    page.online = false;
    expect(await syncReadingRelations(USER)).toBe(0);
    page.online = true;
    expect(await syncReadingRelations("")).toBe(0);
    configureStore({ isShellWindow: () => false });
    expect(await syncReadingRelations(USER)).toBe(0);
    expect(urls).toEqual([]);
  });
});
