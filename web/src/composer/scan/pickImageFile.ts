// One picture from the system's file dialog, through a hidden file input that is gone afterwards (the
// phone shell's own picker on the iPhone).
import { phonePickers, usesPhonePickers } from "../attachments/phonePickers";

export async function pickImageFile(opts: { capture?: boolean } = {}): Promise<File | null> {
  if (usesPhonePickers) return (await phonePickers.pickImages({ source: opts.capture ? "camera" : "library", limit: 1 }))[0] ?? null;
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = "image/*";
    input.multiple = false;
    if (opts.capture) input.setAttribute("capture", "environment");
    input.style.display = "none";
    const finish = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener("change", () => finish(input.files?.[0] ?? null), { once: true });
    input.addEventListener("cancel", () => finish(null), { once: true });
    document.body.appendChild(input);
    input.click();
  });
}
