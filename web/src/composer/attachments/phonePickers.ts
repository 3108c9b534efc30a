// The phone shell's system pickers, with the app's toasts and files; used only on the iPhone shell.
import { toast } from "../../frame/toast";
import { invoke } from "../../platform/bridge";
import { appDataDir, readFile, remove } from "../../platform/fs";
import { base64ToBytes } from "../../platform/http";
import { createMediaPickers } from "../../platform/mediaPickers";
import { platform } from "../../platform/platform";

export const usesPhonePickers = platform === "ios";

export const phonePickers = createMediaPickers({
  invoke,
  showError: (message) => void toast.error(message),
  appDataDir,
  readFile: (path) => readFile(path),
  remove: (path) => remove(path),
  decodeBase64: base64ToBytes,
});
