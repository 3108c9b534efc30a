// What one scan does, apart from where the recognizer lives: the native recognizer's lines are reflowed
// into paragraphs, the server's text is taken as it comes; and which text a failure is shown with.
import type { TFunction } from "i18next";
import { ImageDecodeError } from "../../attachments/image";
import { AIRequestError, aiErrorMessage, chineseErrorText } from "../../ai/errors";
import { readAsDataUrl } from "../../platform/http";
import { reflowOcrLines, type OcrLine } from "./reflow";

export interface RecognitionResult {
  text: string;
  /** The picked file as it was picked, never a re-encoded copy. */
  previewDataUrl: string;
}

export interface RecognitionDeps {
  native: boolean;
  recognizeNative(imageBase64: string): Promise<{ text?: string; lines?: OcrLine[] }>;
  encodeForServer(file: Blob): Promise<{ base64: string; mimeType: string }>;
  recognizeOnServer(base64: string, mimeType: string): Promise<{ text: string }>;
}

export { readAsDataUrl };

/** The recognised text of `file` (possibly ""), with the file's own data address. */
export async function recognizeFile(file: Blob, deps: RecognitionDeps): Promise<RecognitionResult> {
  const dataUrl = await readAsDataUrl(file);
  const comma = dataUrl.indexOf(",");
  const base64 = comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
  if (deps.native) {
    // the file's own bytes, whatever their format: no quality lost to re-encoding
    const answer = await deps.recognizeNative(base64);
    const text = answer.lines && answer.lines.length > 0 ? reflowOcrLines(answer.lines) : (answer.text ?? "");
    return { text, previewDataUrl: dataUrl };
  }
  const jpeg = await deps.encodeForServer(file);
  try {
    const { text } = await deps.recognizeOnServer(jpeg.base64, jpeg.mimeType);
    return { text, previewDataUrl: dataUrl };
  } catch (e) {
    if (e instanceof AIRequestError && e.aiCode === "ai_empty") return { text: "", previewDataUrl: dataUrl };
    throw e;
  }
}

/** The error toast's text for a failed scan. */
export function scanFailureText(t: TFunction, error: unknown): string {
  if (error instanceof ImageDecodeError) return t("editor.scan-text-unsupported");
  return chineseErrorText(error) ?? aiErrorMessage(t, error, "editor.scan-text-failed");
}
