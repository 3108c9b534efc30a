import { create } from "@bufbuild/protobuf";
import { AttachmentSchema } from "@quorvale/proto";
import { describe, expect, it } from "vitest";
import { moveWithinTab, trayItems } from "./trayItems";

const a = (name: string, type: string) => create(AttachmentSchema, { name, filename: name, type });

describe("tray order", () => {
  const items = trayItems(
    [a("p1", "image/png"), a("s1", "audio/mp4"), a("v1", "video/mp4"), a("d1", "application/pdf"), a("p2", "image/jpeg"), a("m1", "audio/midi")],
    [{ file: new File(["x"], "local.png", { type: "image/png" }), previewUrl: "blob:l1" }],
  );
  it.each([
    ["a picture moved before another keeps audio and documents in place", "p2", "p1", ["p2", "s1", "p1", "d1", "v1", "m1", "blob:l1"]],
    ["a local picture moves among pictures and videos", "blob:l1", "v1", ["p1", "s1", "blob:l1", "d1", "v1", "m1", "p2"]],
    ["a move across tabs changes nothing", "p1", "s1", ["p1", "s1", "v1", "d1", "p2", "m1", "blob:l1"]],
    ["MIDI counts as a document", "m1", "d1", ["p1", "s1", "v1", "m1", "p2", "d1", "blob:l1"]],
  ])("%s", (_name, from, to, expected) => {
    expect(moveWithinTab(items, from, to).map((i) => i.id)).toEqual(expected);
  });
});
