// Putting back the lost audio marker of a voice memo.
import { afterEach, describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { AttachmentSchema } from "@quorvale/proto";
import { resetRestoredVoiceMarkers, restoreVoiceMarkers } from "./voiceMarker";

const voice = create(AttachmentSchema, { name: "attachments/v1", type: "audio/webm", voiceTimeline: '[{"t":0,"text":"hi"}]' });
const marked = create(AttachmentSchema, { name: "attachments/v2", type: "audio/mp4", voiceMarks: [1.5, 3] });
const plainAudio = create(AttachmentSchema, { name: "attachments/a", type: "audio/mpeg" });
const picture = create(AttachmentSchema, { name: "attachments/p", type: "image/png", voiceTimeline: "x" });

afterEach(() => resetRestoredVoiceMarkers());

describe("voice memo audio marker", () => {
  it.each([
    ["appends the marker after a blank line", "Notes", [voice], "Notes\n\n<!--audio:attachments/v1-->"],
    ["an empty text gets only the marker", "", [marked], "<!--audio:attachments/v2-->"],
    ["every voice attachment whose marker is missing, in order", "x", [voice, marked], "x\n\n<!--audio:attachments/v1-->\n\n<!--audio:attachments/v2-->"],
    ["nothing when the marker is there", "a\n<!--audio:attachments/v1-->\nb", [voice], null],
    ["a marker of a longer name does not count", "<!--audio:attachments/v1x-->", [voice], "<!--audio:attachments/v1x-->\n\n<!--audio:attachments/v1-->"],
    ["audio without timeline or marks is left alone", "x", [plainAudio], null],
    ["only audio attachments", "x", [picture], null],
  ])("%s", (_label, text, attachments, expected) => {
    expect(restoreVoiceMarkers("memos/m", text, attachments)).toBe(expected);
  });

  it("puts a marker back once per memo and attachment", () => {
    expect(restoreVoiceMarkers("memos/m", "x", [voice])).not.toBeNull();
    // The user deleted it again: left deleted.
    expect(restoreVoiceMarkers("memos/m", "x", [voice])).toBeNull();
    expect(restoreVoiceMarkers("memos/other", "x", [voice])).toBe("x\n\n<!--audio:attachments/v1-->");
  });
});
