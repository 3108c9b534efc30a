// The scan hook: recognition natively in the desktop shell (lines with boxes), on the server in plain
// browsers (finished text); the last scan's state for the toolbar item.
import { useCallback, useState } from "react";
import { invoke } from "../../platform/bridge";
import { platform } from "../../platform/platform";
import { imageForRecognition } from "../../attachments";
import { aiClient } from "../../ai/client";
import { recognizeFile, type RecognitionDeps, type RecognitionResult } from "./recognize";
import type { OcrLine } from "./reflow";

export { scanFailureText } from "./recognize";

/** The shell's recognizer is native (Tesseract in the Linux shell); plain browsers ask the server. */
export const hasNativeRecognizer = platform === "ios" || platform === "desktop";

export const defaultRecognitionDeps: RecognitionDeps = {
  native: hasNativeRecognizer,
  recognizeNative: (imageBase64) => invoke<{ text?: string; lines?: OcrLine[] }>("plugin:quorvale-ocr|recognize_text", { imageBase64 }),
  encodeForServer: imageForRecognition,
  recognizeOnServer: (base64, mimeType) => aiClient.recognizeImage(base64, mimeType),
};

export interface TextRecognition {
  text: string | null;
  loading: boolean;
  error: string | null;
  recognizeImage(file: Blob): Promise<RecognitionResult>;
  reset(): void;
}

export function useTextRecognition(deps: RecognitionDeps = defaultRecognitionDeps): TextRecognition {
  const [text, setText] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const recognizeImage = useCallback(
    async (file: Blob) => {
      setLoading(true);
      setError(null);
      setText(null);
      try {
        const result = await recognizeFile(file, deps);
        // a native scan that found nothing leaves no text; the server's answer stands as it came
        setText(deps.native && result.text === "" ? null : result.text);
        return result;
      } catch (e) {
        setError(e instanceof Error ? e.message : "Failed to recognize text");
        throw e;
      } finally {
        setLoading(false);
      }
    },
    [deps],
  );
  const reset = useCallback(() => {
    setText(null);
    setError(null);
    setLoading(false);
  }, []);
  return { text, loading, error, recognizeImage, reset };
}
