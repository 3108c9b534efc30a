// The scan of the new-memo menu with the app's recognizer; loaded when the item is first used.
import type { TFunction } from "i18next";
import type { ComposeRequest } from "../../memo/paneContext";
import { defaultRecognitionDeps } from "./recognition";
import { scanToNewMemo } from "./scanToNewMemo";

export function scanNewMemo(t: TFunction, compose: (request: ComposeRequest) => Promise<unknown>): Promise<void> {
  return scanToNewMemo(t, compose, defaultRecognitionDeps);
}
