// Text recognition of a picture ("/api/v1/ai/ocr"), done by the tesseract command (simplified Chinese and
// English).
import { spawn } from "node:child_process";
import { AiError, type AiOptions } from "./reply.js";

const OCR_TIMEOUT_MS = 60_000;

/** The text tesseract reads in `image`; "" when it reads none. */
function tesseract(command: string, image: Buffer): Promise<string> {
  return new Promise((resolve, reject) => {
    // One thread per request: a busy server gains nothing from each recognition spreading over every core.
    const child = spawn(command, ["stdin", "stdout", "-l", "chi_sim+eng"], {
      stdio: ["pipe", "pipe", "pipe"],
      env: { ...process.env, OMP_THREAD_LIMIT: "1" },
    });
    const out: Buffer[] = [];
    const err: Buffer[] = [];
    const timer = setTimeout(() => child.kill("SIGKILL"), OCR_TIMEOUT_MS);
    child.stdout.on("data", (c: Buffer) => out.push(c));
    child.stderr.on("data", (c: Buffer) => err.push(c));
    child.on("error", (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on("close", (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(Buffer.concat(out).toString("utf8"));
      else reject(new Error(`tesseract exited with ${code}: ${Buffer.concat(err).toString("utf8").trim()}`));
    });
    child.stdin.on("error", () => {});
    child.stdin.end(image);
  });
}

/** The body {image (base64), mimeType} → {text}. */
export async function recognizeText(opts: AiOptions | undefined, body: unknown): Promise<{ text: string }> {
  if (!opts) throw new AiError(503, "ai_not_configured", "image recognition is not configured");
  const o = typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  if (typeof o.image !== "string" || o.image === "") throw new AiError(400, "invalid_argument", "image (base64) is required");
  const image = Buffer.from(o.image, "base64");
  let read: string;
  try {
    read = await tesseract(opts.tesseract ?? "tesseract", image);
  } catch (e) {
    throw new AiError(502, "ai_upstream", (e as Error).message);
  }
  // One line per line as tesseract prints it; the spaces it puts between Chinese characters go.
  const text = read
    .replace(/\f/g, "")
    .split("\n")
    .map((l) => l.replace(/(?<=[\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]) +(?=[\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef])/g, "").trimEnd())
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
  if (!text) throw new AiError(422, "ai_empty", "no text found in the image");
  return { text };
}
