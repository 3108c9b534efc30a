// The AI fill request: a source spread over a template's sections by the server's AI.

import { API_BASE_URL, appFetch, authHeaders } from "../api";
import { errorOfAnswer } from "../ai/errors";
import type { TemplateFillAnswer, TemplateFillRequest } from "./fill";

const text = (v: unknown) => (typeof v === "string" ? v : "");

export const templateFillClient = {
  async fill(request: TemplateFillRequest): Promise<TemplateFillAnswer> {
    const res = await appFetch(`${API_BASE_URL}/api/v1/ai/template/fill`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...authHeaders() },
      body: JSON.stringify(request),
    });
    if (!res.ok) {
      const body: unknown = await res.json().catch(() => null);
      throw errorOfAnswer(res.status, body, res.statusText);
    }
    const body = (await res.json()) as { slots?: unknown } | null;
    const slots = Array.isArray(body?.slots) ? body.slots : [];
    return {
      slots: slots
        .filter((s): s is Record<string, unknown> => typeof s === "object" && s !== null)
        .map((s) => ({ heading: text(s.heading), content: text(s.content), missing: s.missing === true, ...(typeof s.kind === "string" ? { kind: s.kind } : {}) })),
    };
  },
};

