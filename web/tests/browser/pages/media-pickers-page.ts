// Test page: the phone pickers over a fake media plugin and a fake data directory. The test scripts the
// plugin's next answer and, while a call is held, changes the root's layout variables.
import { createMediaPickers, isNativePickerOpen } from "../../../src/platform/mediaPickers";
import { base64ToBytes } from "../../../src/platform/http";

type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

declare global {
  interface Window {
    pickers: ReturnType<typeof createMediaPickers>;
    fake: {
      calls: { cmd: string; args: unknown }[];
      toasts: string[];
      files: Map<string, Uint8Array>;
      removed: string[];
      /** The next plugin answer; with `hold` the call waits for `release`. */
      next(answer: Answer, hold?: boolean): void;
      release(): void;
      open(): boolean;
    };
    describe(files: File[]): Promise<{ name: string; type: string; text: string }[]>;
  }
}

let answer: Answer = { ok: true, value: [] };
let held: (() => void) | null = null;
let hold = false;

window.fake = {
  calls: [],
  toasts: [],
  files: new Map(),
  removed: [],
  next(a, h = false) {
    answer = a;
    hold = h;
  },
  release() {
    held?.();
    held = null;
  },
  open: isNativePickerOpen,
};

window.pickers = createMediaPickers({
  async invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
    window.fake.calls.push({ cmd, args });
    if (hold) await new Promise<void>((r) => (held = r));
    if (!answer.ok) throw answer.error;
    return answer.value as T;
  },
  showError: (m) => void window.fake.toasts.push(m),
  appDataDir: async () => "/data/app",
  async readFile(path) {
    const bytes = window.fake.files.get(path);
    if (!bytes) throw new Error(`cannot read ${path}`);
    return bytes;
  },
  async remove(path) {
    window.fake.removed.push(path);
    if (!window.fake.files.delete(path)) throw new Error("gone");
  },
  decodeBase64: base64ToBytes,
});

window.describe = (files) => Promise.all(files.map(async (f) => ({ name: f.name, type: f.type, text: await f.text() })));
document.body.dataset.ready = "1";
