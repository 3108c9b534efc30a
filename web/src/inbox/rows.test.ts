import { describe, expect, it } from "vitest";
import { buildRows, filterNotes, groupTitle, inboxTime, linkAction, peekLines, reminderKind, sectionOf, type InboxNote } from "./rows";

const NOW = new Date(2026, 5, 10, 15, 0).getTime();
const at = (daysAgo: number, hour = 9) => new Date(2026, 5, 10 - daysAgo, hour, 0).getTime();

let seq = 0;
function note(over: Partial<InboxNote>): InboxNote {
  seq++;
  return { name: `users/1/notifications/${seq}`, sender: "", unread: true, createMs: at(0), type: "SYSTEM_NOTIFICATION", activityId: 0, feedbackId: 0, title: "", content: "", link: "", ...over };
}
const review = (daysAgo: number, unread = true, content = "🔔 Time to review") => note({ link: "/random-review", createMs: at(daysAgo), unread, content });

describe("reminder kinds and sections", () => {
  it.each([
    ["/random-review", "review"],
    ["/random-review?from=push#x", "review"],
    ["/", "write"],
    ["/?new=1", "write"],
    ["/todo?view=today", "other"],
    ["", "other"],
    ["https://example.com/", "other"],
  ])("%j is %s", (link, kind) => {
    expect(reminderKind(link)).toBe(kind);
  });

  it.each([
    [at(0, 0), "today"],
    [at(-1), "today"],
    [at(1, 23), "week"],
    [at(6), "week"],
    [at(7), "earlier"],
    [null, "earlier"],
  ])("created %s lies in %s", (ms, section) => {
    expect(sectionOf(ms, NOW)).toBe(section);
  });
});

describe("rows", () => {
  it("gathers three unread review reminders of three days into one group with a streak of 3", () => {
    const notes = [review(0), review(1), review(2)];
    const sections = buildRows(notes, NOW);
    expect(sections.map((s) => s.section)).toEqual(["today"]);
    const [row] = sections[0]!.rows;
    expect(row).toMatchObject({ kind: "group", group: "review", unread: true, streak: 3 });
    expect(row!.kind === "group" && row!.notes.map((n) => n.createMs)).toEqual([at(0), at(1), at(2)]);
  });

  it("breaks the streak at a missing day and groups read reminders per kind and section", () => {
    const notes = [
      review(0),
      review(2),
      review(3),
      note({ link: "/", createMs: at(0, 8) }),
      review(1, false),
      review(4, false),
      review(9, false),
      note({ type: "FEEDBACK_REPLY", feedbackId: 4, createMs: at(0, 12) }),
      note({ type: "MEMO_COMMENT", activityId: 2, createMs: at(8) }),
      note({ link: "/todo?view=today", createMs: at(2) }),
    ];
    const sections = buildRows(notes, NOW);
    const shape = sections.map((s) => [
      s.section,
      s.rows.map((r) => (r.kind === "single" ? r.note.type : `${r.unread ? "unread" : "read"}-${r.group}-${r.notes.length}-${r.streak}`)),
    ]);
    expect(shape).toEqual([
      ["today", ["FEEDBACK_REPLY", "unread-review-3-1", "unread-write-1-1"]],
      ["week", ["read-review-2-1", "SYSTEM_NOTIFICATION"]],
      ["earlier", ["MEMO_COMMENT", "read-review-1-1"]],
    ]);
  });

  it.each([
    ["all", 3],
    ["unread", 2],
    ["read", 1],
  ] as const)("the %s filter keeps %i", (filter, count) => {
    expect(filterNotes([review(0), review(1), review(2, false)], filter)).toHaveLength(count);
  });
});

describe("group texts", () => {
  it.each([
    ["🔔 Time to review\n· first memo\n· second\nplain", "", "Time to review", ["first memo", "second"]],
    ["\n\n✍️  Write today\n· idea", "", "Write today", ["idea"]],
    ["", "Fallback title", "Fallback title", []],
    ["👍🏽‍ ", "Only pictographs", "Only pictographs", []],
  ])("%j", (content, title, expected, peeks) => {
    const n = note({ content, title });
    expect(groupTitle(n)).toBe(expected);
    expect(peekLines(n)).toEqual(peeks);
  });
});

describe("notification links", () => {
  it.each([
    ["/todo?view=today", { inside: "/todo?view=today" }],
    ["https://example.com/a", { outside: "https://example.com/a" }],
    ["mailto:team@example.com", { outside: "mailto:team@example.com" }],
    ["example.com/news", { outside: "https://example.com/news" }],
    ["javascript:alert(1)", null],
    ["JAVASCRIPT:alert(1)", null],
    ["data:text/html,x", null],
    ["//evil.example", null],
    ["/\\evil.example", null],
    ["", null],
  ])("%j -> %j", (link, action) => {
    expect(linkAction(link)).toEqual(action);
  });
});

describe("times", () => {
  it.each([
    [NOW - 10_000, "1 minute ago"],
    [NOW - 59 * 60_000, "59 minutes ago"],
    [NOW - 60 * 60_000, "1 hour ago"],
    [NOW - 23 * 3_600_000, "23 hours ago"],
    [new Date(2026, 0, 5, 9).getTime(), "Mon, Jan 5"],
    [new Date(2025, 11, 31, 9).getTime(), "Dec 31, 2025"],
  ])("%s reads %j", (ms, text) => {
    expect(inboxTime(ms, NOW, "en")).toBe(text);
  });
});
