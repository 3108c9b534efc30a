// The AI service's calls that the composer makes.
import { API_BASE_URL, fetchWithAuth } from "../api";
import { AINetworkError, errorOfAnswer } from "./errors";

const AI_BASE = "/api/v1/ai";

async function postJson(path: string, body: unknown): Promise<Record<string, unknown>> {
  let res: Response;
  try {
    res = await fetchWithAuth(`${API_BASE_URL}${AI_BASE}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  } catch (e) {
    throw new AINetworkError(e instanceof Error ? e.message : String(e));
  }
  const json = await res.json().catch(() => null);
  if (!res.ok) throw errorOfAnswer(res.status, json);
  return typeof json === "object" && json !== null ? (json as Record<string, unknown>) : {};
}

export const aiClient = {
  /** The text the server reads in a picture (base64 of its bytes). */
  async recognizeImage(base64: string, mimeType: string): Promise<{ text: string }> {
    const r = await postJson("/ocr", { image: base64, mimeType });
    return { text: typeof r.text === "string" ? r.text : "" };
  },
};
