// The multipart body the shell's fetch writes itself: it must read back as the same form.
import { describe, expect, it } from "vitest";
import { encodeFormData } from "./http";

describe("form bodies", () => {
  it("reads back field by field, files with their names, types and bytes", async () => {
    const form = new FormData();
    form.append("file", new File([new Uint8Array([0, 1, 2, 255, 13, 10])], 'voice "take".m4a', { type: "audio/mp4" }));
    form.append("mode", "final");
    form.append("context", "第一段\r\nline");
    form.append("blob", new Blob([new Uint8Array([7])]));
    const { bytes, contentType } = await encodeFormData(form, "b0undary");
    expect(contentType).toBe("multipart/form-data; boundary=b0undary");
    const back = await new Response(bytes as BodyInit, { headers: { "content-type": contentType } }).formData();
    const file = back.get("file") as File;
    expect([file.name, file.type, [...new Uint8Array(await file.arrayBuffer())]]).toEqual(['voice "take".m4a', "audio/mp4", [0, 1, 2, 255, 13, 10]]);
    expect([back.get("mode"), back.get("context")]).toEqual(["final", "第一段\r\nline"]);
    const blob = back.get("blob") as File;
    expect([blob.name, blob.type, blob.size]).toEqual(["blob", "application/octet-stream", 1]);
  });
});
