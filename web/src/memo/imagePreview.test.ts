import { afterEach, describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { AttachmentSchema } from "@quorvale/proto";
import { rememberMediaUrl } from "../attachments";
import { resetMediaCache } from "../attachments/mediaCache";
import { cachedPreviewOf } from "./ImagePreview";

describe("the preview's cached tier", () => {
  afterEach(() => resetMediaCache());
  const photo = create(AttachmentSchema, { name: "attachments/p1", filename: "p.png", type: "image/png" });

  it("stands in with the largest thumbnail the shell's media cache holds", () => {
    expect(cachedPreviewOf(photo)).toBeUndefined();
    rememberMediaUrl("attachments/p1", 256, "blob:small");
    expect(cachedPreviewOf(photo)).toBe("blob:small");
    rememberMediaUrl("attachments/p1", 640, "blob:medium");
    expect(cachedPreviewOf(photo)).toBe("blob:medium");
    // Another attachment's thumbnail never stands in.
    expect(cachedPreviewOf(create(AttachmentSchema, { name: "attachments/p2", filename: "p.png", type: "image/png" }))).toBeUndefined();
  });
});
