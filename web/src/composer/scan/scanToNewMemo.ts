// The new-memo menu's scan: one picked picture becomes a new memo seeded with its text and carrying the
// picture; a picture without text still makes the memo. A failure creates nothing.
import type { TFunction } from "i18next";
import { dismissToast, toast } from "../../frame/toast";
import type { ComposeRequest } from "../../memo/paneContext";
import { pickImageFile } from "./pickImageFile";
import { recognizeFile, scanFailureText, type RecognitionDeps } from "./recognize";

export async function scanToNewMemo(
  t: TFunction,
  compose: (request: ComposeRequest) => Promise<unknown>,
  deps: RecognitionDeps,
  pick: () => Promise<File | null> = () => pickImageFile(),
): Promise<void> {
  const file = await pick();
  if (!file) return;
  const loading = toast(t("editor.scan-text-loading"), { duration: Infinity });
  let result;
  try {
    result = await recognizeFile(file, deps);
  } catch (e) {
    toast.error(scanFailureText(t, e));
    return;
  } finally {
    dismissToast(loading);
  }
  if (!result.text) toast(t("editor.scan-text-kept"));
  const previewUrl = result.previewDataUrl || URL.createObjectURL(file);
  await compose({ seed: result.text, localFiles: [{ file, previewUrl }] });
}
