// The pages' own events through the shell: to every window or to one label, and the app's version.
import { afterAll, beforeAll, expect, it } from "vitest";
import { makeProfile, runInPage, startDriverSession, waitFor, type DriverSession, type Profile } from "../src/harness";
import { buildFixture } from "../fixtures/services/servers";

let fixture: string;
let profile: Profile;
let s: DriverSession;

beforeAll(async () => {
  fixture = await buildFixture();
  profile = makeProfile();
  s = await startDriverSession(profile, { assetDir: fixture });
  expect(await s.text("#status")).toBe("ready");
});
afterAll(async () => {
  await s?.close();
  profile?.dispose();
});

type Heard = { event: string; payload: { from?: string; payload?: string } | string }[];
const heard = async (): Promise<Heard> => (await runInPage(s, `return window.qvHeard;`)).ok as Heard;
const pongsFrom = (h: Heard, label: string) =>
  h.flatMap((e) => (e.event === "qv-test-pong" && typeof e.payload === "object" && e.payload.from === label ? [e.payload.payload] : []));

it("delivers an event to one label only, or to every window", async () => {
  expect((await runInPage(s, `await qv.invoke("qv_test_open_window", { label: "note-window-events" });`)).err).toBeUndefined();
  await waitFor(async () => pongsFrom(await heard(), "note-window-events").includes("ready"), 30_000, "the second window");

  const sent = await runInPage(
    s,
    `await qv.emitTo("main", "qv-test-ping", "to-main");
     await qv.emitTo("note-window-events", "qv-test-ping", "to-note");
     await qv.emit("qv-test-ping", "to-all");`,
  );
  expect(sent.err).toBeUndefined();
  await waitFor(async () => pongsFrom(await heard(), "note-window-events").includes("to-all"), 10_000, "the answers");
  await new Promise((r) => setTimeout(r, 300)); // room for a stray delivery to show
  const h = await heard();
  expect(h.filter((e) => e.event === "qv-test-ping").map((e) => e.payload)).toEqual(["to-main", "to-all"]);
  expect(pongsFrom(h, "note-window-events")).toEqual(["ready", "to-note", "to-all"]);
});

it("refuses malformed events and answers the version", async () => {
  const r = await runInPage(
    s,
    `const errs = [];
     for (const call of [() => qv.emit("", 1), () => qv.emit("bad name", 1), () => qv.emitTo("nowhere", "qv-test-ping", 1)])
       errs.push(await call().then(() => "sent", (e) => e.message));
     return { errs, version: await qv.invoke("plugin:app|version", {}) };`,
  );
  expect(r.err).toBeUndefined();
  expect(r.ok.version).toBe("1.7.6");
  for (const e of r.ok.errs) expect(e).toMatch(/invalid args `(event|target)`/);
  expect((await heard()).filter((e) => e.event === "qv-test-ping").length).toBe(2);
});
