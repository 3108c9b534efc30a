import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BoardService } from "@quorvale/proto";
import { codeOf, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let alice: Session;
let bob: Session;
beforeAll(async () => {
  server = await startTestServer();
  alice = await signUp(server.url, "alice");
  bob = await signUp(server.url, "bob");
});
afterAll(() => server.stop());

describe("boards", () => {
  it("creates a board at revision 0, raises the revision per update and refuses a stale one with Aborted", async () => {
    const b = alice.client(BoardService);
    expect((await codeOf(b.getBoard({ uid: "b1" }))).code).toBe("NotFound");
    const scene = new TextEncoder().encode('{"elements":[]}');
    const made = await b.updateBoard({ uid: "b1", scene, svgLight: "<svg/>", svgDark: "", expectedRevision: 0n });
    expect(made.revision).toBe(1n);
    const next = await b.updateBoard({ uid: "b1", scene, svgLight: "<svg id='l'/>", svgDark: "<svg id='d'/>", expectedRevision: 1n });
    expect(next.revision).toBe(2n);
    expect((await codeOf(b.updateBoard({ uid: "b1", scene, svgLight: "", svgDark: "", expectedRevision: 1n }))).code).toBe("Aborted");
    const read = await b.getBoard({ uid: "b1" });
    expect([read.svgLight, read.svgDark, new TextDecoder().decode(read.scene)]).toEqual(["<svg id='l'/>", "<svg id='d'/>", '{"elements":[]}']);
  });

  it("keeps a board to its creator and refuses bad uids", async () => {
    await alice.client(BoardService).updateBoard({ uid: "mine", scene: new Uint8Array(), svgLight: "", svgDark: "", expectedRevision: 0n });
    const b = bob.client(BoardService);
    expect((await codeOf(b.getBoard({ uid: "mine" }))).code).toBe("PermissionDenied");
    expect((await codeOf(b.updateBoard({ uid: "mine", scene: new Uint8Array(), svgLight: "", svgDark: "", expectedRevision: 1n }))).code).toBe("PermissionDenied");
    expect((await codeOf(b.getBoard({ uid: "../x" }))).code).toBe("InvalidArgument");
  });
});
