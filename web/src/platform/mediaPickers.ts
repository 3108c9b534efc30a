// The phone shell's system pickers for pictures, documents and videos, turned into ordinary files. Only the
// iPhone shell has them; elsewhere file inputs are used. While a system picker covers the page, the keyboard
// and safe-area changes it causes must not reach the layout, and the editor must not take its blur.

export interface PickedData {
  name: string;
  mimeType: string;
  base64: string;
}

export interface PickedVideo {
  path: string;
  name: string;
  mimeType: string;
}

export interface MediaPickerEnv {
  invoke: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  /** Shows a failure as an error toast. */
  showError: (message: string) => void;
  appDataDir: () => Promise<string>;
  readFile: (path: string) => Promise<Uint8Array>;
  remove: (path: string) => Promise<void>;
  decodeBase64: (text: string) => Uint8Array;
}

const PROTECTED = ["--safe-area", "--content-bottom", "--keyboard"];

let pickerOpen = false;
let stopGuard: (() => void) | null = null;

export function isNativePickerOpen(): boolean {
  return pickerOpen;
}

function protectedVariables(style: CSSStyleDeclaration): Map<string, string> {
  const out = new Map<string, string>();
  for (let i = 0; i < style.length; i++) {
    const name = style[i];
    if (PROTECTED.some((p) => name.startsWith(p))) out.set(name, style.getPropertyValue(name));
  }
  return out;
}

/** Holds the root's layout variables at their values of the moment the picker opened. */
function guardLayout(): () => void {
  if (typeof MutationObserver === "undefined" || typeof document === "undefined") return () => undefined;
  const root = document.documentElement;
  const snapshot = protectedVariables(root.style);
  const observer = new MutationObserver(() => {
    const now = protectedVariables(root.style);
    for (const [name, value] of snapshot) if (now.get(name) !== value) root.style.setProperty(name, value);
    for (const name of now.keys()) if (!snapshot.has(name)) root.style.removeProperty(name);
  });
  observer.observe(root, { attributes: true, attributeFilter: ["style"] });
  return () => observer.disconnect();
}

function setPickerOpen(open: boolean): void {
  stopGuard?.();
  stopGuard = null;
  pickerOpen = open;
  if (open) stopGuard = guardLayout();
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));

export function createMediaPickers(env: MediaPickerEnv) {
  /** Runs one picker call with the flag set; a failed call is a toast and an empty list. */
  async function withPicker<T>(cmd: string, args?: Record<string, unknown>): Promise<T[]> {
    setPickerOpen(true);
    try {
      return (await env.invoke<T[] | null>(cmd, args)) ?? [];
    } catch (e) {
      env.showError(errorText(e));
      return [];
    } finally {
      setPickerOpen(false);
    }
  }

  const decode = (entries: PickedData[]) =>
    entries.map((e) => new File([env.decodeBase64(e.base64) as BlobPart], e.name, { type: e.mimeType }));

  return {
    async pickImages(options: { source?: "library" | "camera"; limit?: number } = {}): Promise<File[]> {
      return decode(await withPicker<PickedData>("plugin:quorvale-media|pick_images", options));
    },

    async pickDocuments(): Promise<File[]> {
      return decode(await withPicker<PickedData>("plugin:quorvale-media|pick_documents"));
    },

    async pickVideo(labels: { record: string; files: string; cancel: string }): Promise<File[]> {
      let dir: string;
      try {
        dir = await env.appDataDir();
      } catch (e) {
        env.showError(errorText(e));
        return [];
      }
      const videos = await withPicker<PickedVideo>("plugin:quorvale-media|pick_video", {
        dir,
        recordLabel: labels.record,
        filesLabel: labels.files,
        cancelLabel: labels.cancel,
      });
      const files: File[] = [];
      for (const v of videos) {
        try {
          files.push(new File([(await env.readFile(v.path)) as BlobPart], v.name, { type: v.mimeType }));
        } catch (e) {
          env.showError(errorText(e));
        } finally {
          // The shell wrote it for us; it is ours to remove either way.
          await env.remove(v.path).catch(() => undefined);
        }
      }
      return files;
    },
  };
}

export type MediaPickers = ReturnType<typeof createMediaPickers>;
