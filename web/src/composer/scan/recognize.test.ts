// One scan with fake recognizers: the native path sends the file's own bytes and reflows the lines, the
// server path sends the re-encoded picture and takes "ai_empty" as no text; which toast a failure shows.
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { TFunction } from "i18next";
import { ImageDecodeError } from "../../attachments/image";
import { AINetworkError, AIRequestError, errorOfAnswer } from "../../ai/errors";
import { recognizeFile, scanFailureText, type RecognitionDeps } from "./recognize";
import { scanToNewMemo } from "./scanToNewMemo";
import type { ComposeRequest } from "../../memo/paneContext";

const toasts = vi.hoisted(() => ({ shown: [] as string[], dismissed: [] as number[] }));
vi.mock("../../frame/toast", () => {
  const toast = (message: string, opts: { duration?: number } = {}) => toasts.shown.push(`info:${message}${opts.duration === Infinity ? " (held)" : ""}`);
  toast.error = (message: string) => toasts.shown.push(`error:${message}`);
  return { toast, dismissToast: (id: number) => void toasts.dismissed.push(id) };
});

// The page's file reader, over Node's blobs.
class NodeFileReader {
  result: string | null = null;
  error: Error | null = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  readAsDataURL(blob: Blob) {
    void blob.arrayBuffer().then((b) => {
      this.result = `data:${blob.type};base64,${Buffer.from(b).toString("base64")}`;
      this.onload?.();
    });
  }
}
beforeAll(() => vi.stubGlobal("FileReader", NodeFileReader));

const picture = new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3])], { type: "image/png" });
const OWN_BYTES = Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]).toString("base64");

function deps(over: Partial<RecognitionDeps>): RecognitionDeps & { sent: string[] } {
  const sent: string[] = [];
  return {
    sent,
    native: true,
    recognizeNative: async (b) => (sent.push(`native:${b}`), { text: "", lines: [] }),
    encodeForServer: async () => ({ base64: "SlBFRw==", mimeType: "image/jpeg" }),
    recognizeOnServer: async (b, m) => (sent.push(`server:${b}:${m}`), { text: "" }),
    ...over,
  };
}

describe("recognizeFile", () => {
  it("natively: the file's own bytes go out, lines come back as paragraphs, the preview is the picked file", async () => {
    const d = deps({
      recognizeNative: async (b) => {
        d.sent.push(`native:${b}`);
        return {
          text: "Hello\nworld",
          lines: [
            { text: "Hello", x: 0.1, y: 0.1, w: 0.2, h: 0.03 },
            { text: "world", x: 0.4, y: 0.1, w: 0.15, h: 0.03 },
          ],
        };
      },
    });
    const r = await recognizeFile(picture, d);
    expect(d.sent).toEqual([`native:${OWN_BYTES}`]);
    expect(r).toEqual({ text: "Hello world", previewDataUrl: `data:image/png;base64,${OWN_BYTES}` });
  });

  it("natively without lines: the answer's text, else nothing", async () => {
    expect((await recognizeFile(picture, deps({ recognizeNative: async () => ({ text: "plain" }) }))).text).toBe("plain");
    expect((await recognizeFile(picture, deps({ recognizeNative: async () => ({}) }))).text).toBe("");
  });

  it("on the server: the re-encoded JPEG goes out, the text comes back as it is, ai_empty is no text", async () => {
    const d = deps({ native: false, recognizeOnServer: async (b, m) => (d.sent.push(`server:${b}:${m}`), { text: "第一段\n\n第二段" }) });
    expect(await recognizeFile(picture, d)).toEqual({ text: "第一段\n\n第二段", previewDataUrl: `data:image/png;base64,${OWN_BYTES}` });
    expect(d.sent).toEqual(["server:SlBFRw==:image/jpeg"]);
    const empty = deps({ native: false, recognizeOnServer: async () => Promise.reject(errorOfAnswer(422, { code: "ai_empty", message: "empty" })) });
    expect((await recognizeFile(picture, empty)).text).toBe("");
  });

  it("passes other failures on: the native string, a server code, a picture the page cannot decode", async () => {
    await expect(recognizeFile(picture, deps({ recognizeNative: () => Promise.reject("No text found in image") }))).rejects.toBe("No text found in image");
    const notConfigured = errorOfAnswer(503, { code: "ai_not_configured", message: "no model" });
    await expect(recognizeFile(picture, deps({ native: false, recognizeOnServer: () => Promise.reject(notConfigured) }))).rejects.toBe(notConfigured);
    const undecodable = new ImageDecodeError("image decode failed");
    await expect(recognizeFile(picture, deps({ native: false, encodeForServer: () => Promise.reject(undecodable) }))).rejects.toBe(undecodable);
  });
});

describe("scanFailureText", () => {
  const t = ((key: string) => `<${key}>`) as unknown as TFunction;
  it.each<[string, unknown, string]>([
    ["the native failure string, even 'no text'", "No text found in image", "<editor.scan-text-failed>"],
    ["a picture the page cannot decode", new ImageDecodeError("image decode failed"), "<editor.scan-text-unsupported>"],
    ["a message in Chinese, trimmed", new Error("  服务器繁忙  "), "服务器繁忙"],
    ["a server's Chinese message under an AI code", new AIRequestError("ai_upstream", "上游服务不可用", 502), "上游服务不可用"],
    ["no network", new AINetworkError(), "<ai.error.network>"],
    ["a known AI code", errorOfAnswer(503, { code: "ai_not_configured", message: "vision model missing" }), "<ai.error.not-configured>"],
    ["an unknown AI code counts as internal", errorOfAnswer(500, { code: "ai_something_new" }), "<ai.error.internal>"],
    ["any other failure", new Error("HTTP 500"), "<editor.scan-text-failed>"],
  ])("%s", (_, error, expected) => {
    expect(scanFailureText(t, error)).toBe(expected);
  });
});

describe("scanToNewMemo", () => {
  const t = ((key: string) => `<${key}>`) as unknown as TFunction;
  const file = new File([picture], "page.png", { type: "image/png" });
  const lines = [{ text: "Scanned words", x: 0.1, y: 0.1, w: 0.5, h: 0.05 }];

  it.each([
    ["text found: a memo seeded with it", { lines }, ["info:<editor.scan-text-loading> (held)"], "Scanned words"],
    ["no text: the kept notice, and the memo with the picture alone", { text: "", lines: [] }, ["info:<editor.scan-text-loading> (held)", "info:<editor.scan-text-kept>"], ""],
  ])("%s", async (_name, answer, shown, seed) => {
    toasts.shown.length = 0;
    toasts.dismissed.length = 0;
    const composed: ComposeRequest[] = [];
    await scanToNewMemo(t, async (r) => void composed.push(r), deps({ recognizeNative: async () => answer }), async () => file);
    expect(toasts.shown).toEqual(shown);
    // the loading notice goes when the recognition ends
    expect(toasts.dismissed).toHaveLength(1);
    expect(composed).toHaveLength(1);
    expect(composed[0].seed).toBe(seed);
    expect(composed[0].localFiles?.map((f) => [f.file, f.previewUrl])).toEqual([[file, `data:image/png;base64,${OWN_BYTES}`]]);
  });

  it("a failed recognition shows the composer's failure text and creates nothing; a cancelled pick does nothing", async () => {
    toasts.shown.length = 0;
    const composed: ComposeRequest[] = [];
    const failing = deps({ recognizeNative: async () => Promise.reject(new Error("Failed to load image: Failed to decode image")) });
    await scanToNewMemo(t, async (r) => void composed.push(r), failing, async () => file);
    expect(toasts.shown).toEqual(["info:<editor.scan-text-loading> (held)", `error:${scanFailureText(t, new Error("Failed to load image: Failed to decode image"))}`]);
    toasts.shown.length = 0;
    await scanToNewMemo(t, async (r) => void composed.push(r), failing, async () => null);
    expect(toasts.shown).toEqual([]);
    expect(composed).toEqual([]);
  });
});
