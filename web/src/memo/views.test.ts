// Pure rules of the memo views: filter expressions, list order and grouping, downloads and gestures.
// A zone with daylight saving, so day bounds are tested on 23- and 25-hour days.
const previousTz = process.env.TZ;
process.env.TZ = "America/New_York";

import { afterAll, describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, State } from "@quorvale/proto";
import { parseFilterFragment, splitFilterConjuncts } from "../store/filter";
import { buildMemoFilter, dayStart, listFilterExpression, nextDayStart, periodFilter, quoteFilterString } from "./filter";
import { rankedTags, tagCountOf } from "./listModel";
import { clientOrder, estimateRowHeight, masonryColumns, pullIndicator, serverOrderBy, shouldLoadMore, timelineRows } from "./listModel";
import { memoLink, menuItems } from "./menuModel";
import { reactionGroups, reactionTooltip } from "./reactionModel";
import { downloadWithAuth, dragOffset, gestureAxis, horizontalRelease, safeBaseName, verticalRelease, type DownloadDeps } from "./download";

afterAll(() => {
  if (previousTz === undefined) delete process.env.TZ;
  else process.env.TZ = previousTz;
});

const at = (iso: string) => Math.floor(new Date(iso).getTime() / 1000);
const memo = (name: string, created: number, extra: Record<string, unknown> = {}) =>
  create(MemoSchema, { name, state: State.NORMAL, createTime: { seconds: BigInt(created), nanos: 0 }, updateTime: { seconds: BigInt(created), nanos: 0 }, ...extra } as never);

describe("filter expressions", () => {
  it("escapes backslashes and quotes in text and tags", () => {
    expect(quoteFilterString('a"b\\c')).toBe('"a\\"b\\\\c"');
    expect(buildMemoFilter([{ factor: "tagSearch", value: 'say "hi"' }])).toEqual(['tag in ["say \\"hi\\""]']);
    expect(buildMemoFilter([{ factor: "contentSearch", value: "x\\" }])).toEqual(['content.contains("x\\\\")']);
  });

  it("ends a day at the next local midnight, also across daylight-saving changes", () => {
    const start = dayStart("2024-03-10")!;
    expect(start).toBe(at("2024-03-10T00:00:00-05:00"));
    // the spring-forward day has 23 hours
    expect(nextDayStart(start) - start).toBe(23 * 3600);
    expect(buildMemoFilter([{ factor: "displayTime", value: "2024-03-10" }])).toEqual([`created_ts >= ${start} && created_ts < ${at("2024-03-11T00:00:00-04:00")}`]);
    const fall = dayStart("2024-11-03")!;
    expect(nextDayStart(fall) - fall).toBe(25 * 3600);
    expect(buildMemoFilter([{ factor: "displayTimeTo", value: "2024-11-03" }], { timeField: "updated_ts" })).toEqual([`updated_ts < ${at("2024-11-04T00:00:00-05:00")}`]);
  });

  it("includes memos made at 00:10 today and none from yesterday in the today period seen at 00:30", () => {
    const now = new Date("2024-06-05T00:30:00-04:00");
    const item = periodFilter("today", now);
    expect(item).toEqual({ factor: "displayTime", value: "2024-06-05" });
    const [term] = buildMemoFilter([item]);
    const [lo, hi] = [...term.matchAll(/\d{9,}/g)].map((m) => Number(m[0]));
    const inside = (t: number) => t >= lo && t < hi;
    expect(inside(at("2024-06-05T00:10:00-04:00"))).toBe(true);
    expect(inside(at("2024-06-04T23:59:00-04:00"))).toBe(false);
    expect(periodFilter("week", now).value).toBe("2024-06-03");
    expect(periodFilter("month", now).value).toBe("2024-06-01");
  });

  it("adds pinned only when asked, skips unreadable days, and joins creator, shortcut and items", () => {
    expect(buildMemoFilter([{ factor: "pinned", value: "true" }])).toEqual([]);
    expect(buildMemoFilter([{ factor: "pinned", value: "true" }], { includePinned: true })).toEqual(["pinned"]);
    expect(buildMemoFilter([{ factor: "displayTime", value: "2024-02-31" }])).toEqual([]);
    expect(buildMemoFilter([{ factor: "property.untagged", value: "true" }], { visibilities: ["PUBLIC", "PROTECTED"] })).toEqual([
      "size(tags) == 0",
      'visibility in ["PUBLIC", "PROTECTED"]',
    ]);
    const expr = listFilterExpression({
      items: [{ factor: "tagSearch", value: "work" }, { factor: "property.hasCode", value: "true" }],
      sortField: "updateTime",
      creatorId: "7",
      shortcutFilter: "pinned",
      includePinned: true,
    });
    expect(expr).toBe('creator_id == 7 && pinned && tag in ["work"] && has_code');
    expect(listFilterExpression({ items: [], sortField: "createTime" })).toBeUndefined();
  });

  it("produces terms the local mirror's filter grammar reads", () => {
    const expr = listFilterExpression({
      items: [
        { factor: "contentSearch", value: 'q "x" \\ y' },
        { factor: "tagSearch", value: "a/b" },
        { factor: "displayTime", value: "2024-01-02" },
        ...["hasLink", "hasTaskList", "hasCode", "hasImage", "hasAudio", "untagged"].map((p) => ({ factor: `property.${p}`, value: "true" })),
      ],
      sortField: "createTime",
      creatorId: "1",
    })!;
    for (const part of splitFilterConjuncts(expr)) expect(() => parseFilterFragment(part), part).not.toThrow();
  });
});

describe("list order and rows", () => {
  it("orders pinned first then by the sort field, and names the server order", () => {
    const list = [memo("memos/a", 100), memo("memos/b", 300, { pinned: true }), memo("memos/c", 200), memo("memos/d", 400, { state: State.ARCHIVED })];
    expect(clientOrder(list, { sortField: "createTime", ascending: false, pinnedFirst: true }).map((m) => m.name)).toEqual(["memos/b", "memos/c", "memos/a"]);
    expect(clientOrder(list, { sortField: "createTime", ascending: true, pinnedFirst: false }).map((m) => m.name)).toEqual(["memos/a", "memos/c", "memos/b"]);
    expect(serverOrderBy({ sortField: "updateTime", ascending: false, pinnedFirst: true })).toBe("pinned desc, update_time desc");
    expect(serverOrderBy({ sortField: "createTime", ascending: true, pinnedFirst: false })).toBe("create_time asc");
  });

  it("groups a timeline by day, pinned apart, with one header per group even when it comes back", () => {
    const now = new Date("2024-06-05T12:00:00-04:00");
    const labels = { pinned: "P", today: "T", yesterday: "Y", recent7: "R", none: "—", day: (d: Date) => `D${d.getDate()}`, month: (d: Date) => `M${d.getMonth() + 1}`, year: (d: Date) => `Y${d.getFullYear()}` };
    const list = [
      memo("memos/p", at("2024-01-01T10:00:00-05:00"), { pinned: true }),
      memo("memos/t", at("2024-06-05T00:05:00-04:00")),
      memo("memos/y", at("2024-06-04T23:55:00-04:00")),
      memo("memos/t2", at("2024-06-05T09:00:00-04:00")),
      memo("memos/w", at("2024-06-01T09:00:00-04:00")),
      memo("memos/old", at("2023-02-01T09:00:00-05:00")),
    ];
    const main = timelineRows(list, { sortField: "createTime", ascending: false, pinnedFirst: true }, labels, now);
    expect(main.map((r) => (r.kind === "header" ? `[${r.label}]` : r.key.slice(6)))).toEqual(["[P]", "p", "[T]", "t", "[Y]", "y", "t2", "[D1]", "w", "[D1]", "old"]);
    const pane = timelineRows(list, { sortField: "createTime", ascending: false, pinnedFirst: false, pane: true }, labels, now);
    expect(pane.filter((r) => r.kind === "header").map((r) => (r as { label: string }).label)).toEqual(["M1", "T", "Y", "R", "Y2023"]);
  });

  it("sizes masonry columns, row estimates, paging and the pull indicator", () => {
    expect(masonryColumns(1400, false, false)).toBe(1);
    expect(masonryColumns(600, false, true)).toBe(1);
    expect(masonryColumns(615, false, true)).toBe(2);
    expect(masonryColumns(1400, false, true)).toBe(3);
    expect(masonryColumns(600, true, true)).toBe(3);
    expect(estimateRowHeight({ kind: "header", key: "h", label: "", group: "" })).toBe(32);
    expect(estimateRowHeight({ kind: "memo", key: "a", memo: memo("memos/a", 1, { content: "x".repeat(79) }) })).toBe(110);
    expect(estimateRowHeight({ kind: "memo", key: "a", memo: memo("memos/a", 1, { content: "x".repeat(800) }) })).toBe(460);
    expect(estimateRowHeight({ kind: "memo", key: "a", memo: memo("memos/a", 1, { content: "x", attachments: [{ name: "attachments/1" }] }) })).toBe(420);
    expect(shouldLoadMore(10, 16, true, false)).toBe(true);
    expect(shouldLoadMore(9, 16, true, false)).toBe(false);
    expect(shouldLoadMore(15, 16, false, false)).toBe(false);
    expect(pullIndicator(150)).toEqual({ height: 60, refresh: false });
    expect(pullIndicator(200)).toEqual({ height: 80, refresh: true });
    expect(pullIndicator(500).height).toBe(84);
  });
});

describe("downloads", () => {
  it("reduces suggested file names to a base name", () => {
    expect(safeBaseName("../../.bashrc")).toBe(".bashrc");
    expect(safeBaseName("/etc/passwd")).toBe("passwd");
    expect(safeBaseName("a\\b\\evil.exe")).toBe("evil.exe");
    expect(safeBaseName("..")).toBe("download");
    expect(safeBaseName("re\u0000port\n.pdf")).toBe("report.pdf");
  });

  const deps = (over: Partial<DownloadDeps> = {}) => {
    const calls: string[] = [];
    const d: DownloadDeps = {
      inShell: () => true,
      fetch: async (url) => {
        calls.push(`fetch ${url}`);
        return new Response(new Uint8Array([1, 2, 3]));
      },
      saveDialog: async (o) => {
        calls.push(`dialog ${o?.defaultPath} ${o?.filters?.[0]?.name}`);
        return "/home/u/Downloads/r.pdf";
      },
      writeFile: async (p, data) => void calls.push(`write ${p} ${data.length}`),
      anchor: (href, name) => void calls.push(`anchor ${href} ${name}`),
      ...over,
    };
    return { d, calls };
  };

  it("hands foreign addresses to the browser without fetching them", async () => {
    const { d, calls } = deps();
    expect(await downloadWithAuth("https://elsewhere.test/f.pdf", "f.pdf", d)).toBe("browser");
    expect(calls).toEqual(["anchor https://elsewhere.test/f.pdf f.pdf"]);
  });

  it("saves API files through the dialog with a base name, reports a cancelled dialog, and throws server messages", async () => {
    const { API_BASE_URL } = await import("../api/config");
    const url = `${API_BASE_URL}/file/attachments/a1/r.pdf`;
    const ok = deps();
    expect(await downloadWithAuth(url, "../../r.pdf", ok.d)).toBe("saved-to-file");
    expect(ok.calls).toEqual([`fetch ${url}`, "dialog r.pdf PDF", "write /home/u/Downloads/r.pdf 3"]);
    const cancel = deps({ saveDialog: async () => null });
    expect(await downloadWithAuth(url, "r.pdf", cancel.d)).toBe("cancelled");
    const fail = deps({ fetch: async () => new Response(JSON.stringify({ message: "no such file" }), { status: 404 }) });
    await expect(downloadWithAuth(url, "r.pdf", fail.d)).rejects.toThrow("no such file");
    const bare = deps({ fetch: async () => new Response("oops", { status: 500 }) });
    await expect(downloadWithAuth(url, "r.pdf", bare.d)).rejects.toThrow("Download failed: HTTP 500");
  });
});

describe("preview gestures", () => {
  it("picks an axis after 8 px and ignores sideways swipes with a single image", () => {
    expect(gestureAxis(5, 2, true)).toBe("pending");
    expect(gestureAxis(20, 3, true)).toBe("x");
    expect(gestureAxis(20, 3, false)).toBe("cancelled");
    expect(gestureAxis(3, 20, false)).toBe("y");
  });

  it("moves on a fast flick, springs back from a slow short drag, and dismisses a vertical fling", () => {
    expect(horizontalRelease(-30, -1.5, true, true, 1000).action).toBe("next");
    expect(horizontalRelease(-50, -0.2, true, true, 1000)).toEqual({ action: "back", durationMs: 220 });
    expect(horizontalRelease(-200, -0.1, true, false, 1000).action).toBe("back");
    const t = horizontalRelease(-100, -0.5, false, true, 1000).durationMs;
    expect(t).toBeGreaterThanOrEqual(180);
    expect(t).toBeLessThanOrEqual(320);
    expect(verticalRelease(40, 1.0).action).toBe("dismiss");
    expect(verticalRelease(100, 0).action).toBe("dismiss");
    expect(verticalRelease(40, 0.2).action).toBe("back");
    expect(dragOffset(-100, true, false)).toBe(-35);
    expect(dragOffset(-100, true, true)).toBe(-100);
  });
});

describe("card menu", () => {
  const ids = (m: ReturnType<typeof memo>, opts: Parameters<typeof menuItems>[1]) => menuItems(m, opts, (k) => k).map((i) => i.id);
  const copies = ["copy-content", "copy-link", "copy-identifier"];
  it.each([
    ["an own memo", {}, { readonly: false }, ["pin", ...copies, "duplicate", "archive"]],
    ["someone else's memo", {}, { readonly: true }, copies],
    ["an archived memo on the archive page", { state: State.ARCHIVED }, { readonly: false, archivePage: true }, [...copies, "duplicate", "restore", "delete"]],
    ["an archived memo elsewhere", { state: State.ARCHIVED }, { readonly: false }, [...copies, "duplicate", "restore"]],
    ["a comment", { parent: "memos/p" }, { readonly: false }, [...copies, "duplicate", "archive", "delete"]],
    ["someone else's memo where new windows open", {}, { readonly: true, newWindow: true }, [...copies, "open-in-new-window"]],
    ["an own memo where new windows open", {}, { readonly: false, newWindow: true }, ["pin", ...copies, "open-in-new-window", "duplicate", "archive"]],
  ] as const)("offers for %s", (_what, extra, opts, expected) => {
    expect(ids(memo("memos/a1", 0, extra), opts)).toEqual(expected);
  });

  it("labels pinning by the memo's state and links to the detail page by the short id", () => {
    expect(menuItems(memo("memos/a", 0, { pinned: true }), { readonly: false }, (k) => k)[0].label).toBe("common.unpin");
    expect(menuItems(memo("memos/a", 0), { readonly: false }, (k) => k)[0].label).toBe("common.pin");
    expect(memoLink("memos/Ab3_x", "app://main")).toBe("app://main/m/Ab3_x");
  });
});

describe("reactions", () => {
  const r = (creator: string, reactionType: string) => ({ creator, reactionType }) as never;
  it("groups by type in order of first use, each user once", () => {
    expect(reactionGroups([r("users/1", "👍"), r("users/2", "🎉"), r("users/2", "👍"), r("users/1", "👍")])).toEqual([
      { type: "👍", users: ["users/1", "users/2"] },
      { type: "🎉", users: ["users/2"] },
    ]);
  });

  it.each([
    [["Ann"], "👍", "Ann reacted with 👍"],
    [["Ann", "Bo", "Cy", "Di"], "HEART", "Ann, Bo, Cy, Di reacted with heart"],
    [["Ann", "Bo", "Cy", "Di", "Ed"], "👍", "Ann, Bo, Cy, Di and 1 more reacted with 👍"],
    [["Ann", "Bo", "Cy", "Di", "Ed", "Flo", "Gus"], "👍", "Ann, Bo, Cy, Di and 3 more reacted with 👍"],
  ])("writes the tooltip for %j", (names, type, expected) => {
    expect(reactionTooltip(names, type)).toBe(expected);
  });
});

describe("search panel tags", () => {
  it("counts each tag path with the tags below it and ranks by count, then name", () => {
    expect(rankedTags({ "work/a": 2, "work/b": 1, home: 3, zed: 3, "": 9, gone: 0 })).toEqual([
      { tag: "home", count: 3 },
      { tag: "work", count: 3 },
      { tag: "zed", count: 3 },
      { tag: "work/a", count: 2 },
      { tag: "work/b", count: 1 },
    ]);
  });

  it("counts loaded memos once per tag when no statistics are known", () => {
    const m = (name: string, tags: string[]) => memo(name, 0, { tags });
    expect(tagCountOf([m("memos/1", ["a", "a", "b"]), m("memos/2", ["a"])])).toEqual({ a: 2, b: 1 });
  });
});
