import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let alice: Session;
beforeAll(async () => {
  server = await startTestServer();
  alice = await signUp(server.url, "alice");
});
afterAll(() => server.stop());

async function post(path: string, body: string | Buffer, contentType: string) {
  const res = await fetch(`${server.url}${path}`, {
    method: "POST",
    headers: { "Content-Type": contentType, "Connect-Protocol-Version": "1", Authorization: `Bearer ${alice.accessToken}` },
    body,
  });
  const text = await res.text();
  return { status: res.status, text };
}

describe("bad requests", () => {
  it("answers malformed bodies with Connect errors, never a 500 or a stack", async () => {
    const create = "/memos.api.v1.MemoService/CreateMemo";
    const cases: [string, string | Buffer, string, string][] = [
      [create, "{not json", "application/json", "invalid_argument"],
      [create, '{"memo": {"content": 5}}', "application/json", "invalid_argument"],
      [create, '{"memo": {"content": "x"}, "unknownField": 1}', "application/json", "invalid_argument"],
      [create, '{"memo": {"visibility": "NO_SUCH"}}', "application/json", "invalid_argument"],
      [create, "[]", "application/json", "invalid_argument"],
      [create, Buffer.from([0x0a, 0xff, 0xff, 0xff, 0xff, 0x0f]), "application/proto", "invalid_argument"],
      ["/memos.api.v1.MemoService/SyncMemos", '{"pageSize": "many"}', "application/json", "invalid_argument"],
      ["/memos.api.v1.MemoService/UpdateMemo", '{"memo": {"name": "../../etc"}, "updateMask": "content"}', "application/json", "invalid_argument"],
      ["/memos.api.v1.MemoService/GetMemo", '{"name": "memos/x\' OR 1=1"}', "application/json", "invalid_argument"],
    ];
    for (const [path, body, type, code] of cases) {
      const res = await post(path, body, type);
      expect(res.status, String(body)).toBeGreaterThanOrEqual(400);
      expect(res.status, String(body)).toBeLessThan(500);
      const json = JSON.parse(res.text) as { code: string; message: string };
      expect(json.code, String(body)).toBe(code);
      expect(res.text).not.toMatch(/\.ts:\d+|node_modules|at [A-Za-z]+ \(/);
    }
    // The server is still serving.
    expect((await alice.memos.listMemos({})).memos).toBeDefined();
  });

  it("answers unknown procedures and methods not built yet with unimplemented, never not_found", async () => {
    // not_found from a memo method means "the memo is gone" to the push.
    for (const path of ["/memos.api.v1.NoSuchService/Call", "/memos.api.v1.MemoService/NoSuchMethod", "/other.pkg.Svc/Do"]) {
      for (const type of ["application/json", "application/proto"]) {
        const res = await post(path, "{}", type);
        expect(res.status, path).toBe(501);
        expect(JSON.parse(res.text), path).toMatchObject({ code: "unimplemented" });
      }
    }
    for (const path of ["/nothing-here", "/api/v1/unknown/route"]) {
      const res = await post(path, "{}", "application/json");
      expect(res.status, path).toBe(404);
      expect(JSON.parse(res.text), path).toMatchObject({ code: "not_found" });
    }
    const stub = await post("/memos.api.v1.ActivityService/ListActivities", "{}", "application/json");
    expect(JSON.parse(stub.text)).toMatchObject({ code: "unimplemented" });
    expect((await post("/memos.api.v1.MemoService/CreateMemo", "{}", "text/plain")).status).toBe(415);
  });
});
