// The fake AI's spoken-instruction and spoken-note answers, and the faults a test can script for them.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signUp, startTestServer, type Session, type TestServer } from "./helpers.js";
import { numberOf } from "../src/ai/voiceEdit.js";

let server: TestServer;
let session: Session;

beforeAll(async () => {
  server = await startTestServer({ ai: {} });
  session = await signUp(server.url, "voice-edit");
});
afterAll(async () => {
  await server?.stop();
});

async function post(path: string, body: unknown) {
  const res = await fetch(`${server.url}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${session.accessToken}` },
    body: JSON.stringify(body),
  });
  return { status: res.status, type: res.headers.get("content-type") ?? "", text: await res.text() };
}

describe("voice edit", () => {
  const content = "- [ ] 买菜\n- [ ] 写报告\n\n周三  开会\n周三  开会";
  it.each([
    ["第二条待办打勾", { op: "toggle_todo", index: 2 }],
    ["把第 12 条勾选上", { op: "toggle_todo", index: 12 }],
    ["第三十条打勾", { op: "toggle_todo", index: 30 }],
    ["帮我置顶", { op: "toggle_pin", value: true }],
    ["取消置顶吧", { op: "toggle_pin", value: false }],
    ["加标签 #工作。", { op: "add_tag", name: "工作" }],
    ["改写一下", { op: "rewrite", content: "- [ ] 买菜\n- [ ] 写报告\n\n周三 开会" }],
    ["今天天气不错", { op: "unresolved" }],
  ])("%s", async (instruction, op) => {
    const r = await post("/api/v1/ai/voice/edit", { content, instruction });
    expect([r.status, JSON.parse(r.text)]).toEqual([200, op]);
  });

  it.each([
    ["no instruction", { content: "x" }, 400, "invalid_argument"],
    ["a text too long", { content: "x".repeat(20_001), instruction: "改写" }, 400, "text_too_long"],
  ])("refuses %s", async (_, body, status, code) => {
    const r = await post("/api/v1/ai/voice/edit", body);
    expect([r.status, JSON.parse(r.text).code]).toEqual([status, code]);
  });

  it.each([
    ["12", 12],
    ["十", 10],
    ["十二", 12],
    ["二十", 20],
    ["两", 2],
    ["十十", null],
    ["", null],
  ])("reads the number %s", (s, n) => {
    expect(numberOf(s)).toBe(n);
  });
});

function events(text: string): { event: string; data: unknown }[] {
  return text
    .split("\n\n")
    .filter(Boolean)
    .map((block) => {
      const lines = block.split("\n");
      return { event: lines[0]!.slice("event: ".length), data: JSON.parse(lines[1]!.slice("data: ".length)) };
    });
}

describe("voice polish", () => {
  it("streams the asked-for tags and todos first, then the note without fillers", async () => {
    const r = await post("/api/v1/ai/voice/polish", { text: "嗯 周五的发布会，标签工作，待办 订会议室，那个 记得带电脑，#发布 #工作" });
    expect(r.type).toMatch(/^text\/event-stream/);
    expect(r.text.endsWith("\n\n")).toBe(true);
    expect(events(r.text)).toEqual([
      { event: "stage1", data: { commandTags: [{ name: "工作" }], commandTodos: ["订会议室"] } },
      {
        event: "done",
        data: { title: "周五的发布会", note: "周五的发布会，记得带电脑。", inferredTags: [{ name: "发布" }, { name: "工作" }], inferredTodos: ["带电脑"] },
      },
    ]);
  });

  it.each([
    ["an empty text", { text: "  " }, "ai_empty"],
    ["no text", {}, "invalid_argument"],
  ])("refuses %s with 400", async (_, body, code) => {
    const r = await post("/api/v1/ai/voice/polish", body);
    expect([r.status, JSON.parse(r.text).code]).toEqual([400, code]);
  });

  it("answers as scripted: without done, or a refusal", async () => {
    server.testing.ai.next("/api/v1/ai/voice/polish", { withoutDone: true });
    expect(events((await post("/api/v1/ai/voice/polish", { text: "你好" })).text).map((e) => e.event)).toEqual(["stage1"]);
    server.testing.ai.next("/api/v1/ai/voice/edit", { status: 400, raw: "<html>bad gateway</html>" });
    expect(await post("/api/v1/ai/voice/edit", { content: "", instruction: "置顶" })).toMatchObject({ status: 400, text: "<html>bad gateway</html>" });
  });
});
