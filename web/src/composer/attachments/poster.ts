// A poster picture for a video: the frame at 0.1 s (or the first one of a very short clip), at most 1,280
// pixels wide, as a JPEG. Any failure gives no poster.

const WAIT_MS = 5_000;
const MAX_WIDTH = 1_280;

function once(target: HTMLVideoElement, event: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${event} timed out`)), WAIT_MS);
    target.addEventListener(event, () => (clearTimeout(timer), resolve()), { once: true });
    target.addEventListener("error", () => (clearTimeout(timer), reject(new Error("video failed"))), { once: true });
  });
}

export async function videoPoster(file: File | Blob): Promise<File | null> {
  if (typeof document === "undefined") return null;
  const url = URL.createObjectURL(file);
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  video.preload = "auto";
  try {
    const loaded = once(video, "loadeddata");
    video.src = url;
    await loaded;
    if (!Number.isFinite(video.duration) || video.duration > 0.2) {
      const seeked = once(video, "seeked");
      video.currentTime = 0.1;
      await seeked;
    }
    const width = Math.max(1, Math.min(MAX_WIDTH, video.videoWidth));
    const height = Math.max(1, Math.round((video.videoHeight * width) / Math.max(1, video.videoWidth)));
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d");
    if (!ctx) return null;
    ctx.drawImage(video, 0, 0, width, height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.82));
    return blob ? new File([blob], "poster.jpg", { type: "image/jpeg" }) : null;
  } catch {
    return null;
  } finally {
    video.removeAttribute("src");
    URL.revokeObjectURL(url);
  }
}
