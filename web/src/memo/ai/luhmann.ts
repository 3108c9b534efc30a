// The Luhmann split's calls and the choices the dialog keeps on its cached preview: which atoms are left
// out, which related suggestions are linked, and so the atoms a commit sends.
import { queryOptions } from "@tanstack/react-query";
import { API_BASE_URL, fetchWithAuth } from "../../api";
import { AINetworkError, readAIError } from "../../ai/errors";

const LUHMANN_BASE = "/api/v1/luhmann-split";
const MIN_SPLIT_CHARS = 8;

export interface Atom {
  title: string;
  body: string;
  tags: string[];
}

export interface Preview {
  atoms: Atom[];
  partial: boolean;
  reason?: string;
  /** Kept on the client only. */
  deselected: number[];
  linked: number[];
}

export type Suggestion = { type: "same" | "related"; memoUid: string; snippet: string } | null;

export type Disposition = "keep" | "archive" | "delete";

/** A memo can be split once it has eight characters that are not white space. */
export function canSplit(content: string): boolean {
  return content.replace(/\s/g, "").length >= MIN_SPLIT_CHARS;
}

async function post(path: string, body: unknown): Promise<Record<string, unknown>> {
  let res: Response;
  try {
    res = await fetchWithAuth(`${API_BASE_URL}${LUHMANN_BASE}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  } catch (e) {
    throw new AINetworkError(e instanceof Error ? e.message : String(e));
  }
  if (!res.ok) throw await readAIError(res);
  const json: unknown = await res.json();
  return typeof json === "object" && json !== null ? (json as Record<string, unknown>) : {};
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

function atomOf(v: unknown): Atom {
  const o = typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {};
  return { title: typeof o.title === "string" ? o.title : "", body: typeof o.body === "string" ? o.body : "", tags: strings(o.tags) };
}

function suggestionOf(v: unknown): Suggestion {
  const o = typeof v === "object" && v !== null ? (v as Record<string, unknown>) : null;
  if (!o || (o.type !== "same" && o.type !== "related") || typeof o.memoUid !== "string") return null;
  return { type: o.type, memoUid: o.memoUid, snippet: typeof o.snippet === "string" ? o.snippet : "" };
}

export const luhmannClient = {
  async preview(memoUid: string): Promise<Preview> {
    const r = await post("/preview", { memoUid });
    return {
      atoms: Array.isArray(r.atoms) ? r.atoms.map(atomOf) : [],
      partial: r.partial === true,
      reason: typeof r.reason === "string" && r.reason ? r.reason : undefined,
      deselected: [],
      linked: [],
    };
  },
  async suggest(memoUid: string, atoms: Atom[]): Promise<Suggestion[]> {
    const r = await post("/suggest", { memoUid, atoms });
    const list = Array.isArray(r.suggestions) ? r.suggestions : [];
    return atoms.map((_, i) => suggestionOf(list[i]));
  },
  async commit(memoUid: string, atoms: ReturnType<typeof atomsToCreate>, disposition: Disposition): Promise<string[]> {
    return strings((await post("/commit", { memoUid, atoms, disposition })).createdNames);
  },
};

const toggled = (list: number[], i: number) => (list.includes(i) ? list.filter((x) => x !== i) : [...list, i]);

/** Unchecking (or checking again) an atom. */
export function toggleAtom(p: Preview, i: number): Preview {
  return { ...p, deselected: toggled(p.deselected, i) };
}

/** "Skip" of a same-memo suggestion leaves the atom out; "link" of a related one links it. */
export function toggleSuggestion(p: Preview, i: number, s: Suggestion): Preview {
  if (s?.type === "same") return toggleAtom(p, i);
  if (s?.type === "related") return { ...p, linked: toggled(p.linked, i) };
  return p;
}

/** The atoms a commit sends: those not left out, with their suggestion and, when linked, the related memo. */
export function atomsToCreate(p: Preview, suggestions: Suggestion[]): Array<Atom & { suggestion?: NonNullable<Suggestion>; relatedUid?: string }> {
  return p.atoms.flatMap((atom, i) => {
    if (p.deselected.includes(i)) return [];
    const s = suggestions[i];
    if (!s) return [atom];
    return [{ ...atom, suggestion: s, ...(s.type === "related" && p.linked.includes(i) ? { relatedUid: s.memoUid } : {}) }];
  });
}

/** The preview's query key: the memo and its content, so an edited memo gets a fresh preview. */
export const previewKey = (uid: string, content: string) => ["luhmann-split", "preview", uid, content] as const;
/** The suggestions' key: the preview's, "suggest" and the atom titles joined by U+0001. */
export const suggestKey = (uid: string, content: string, atoms: Atom[]) => [...previewKey(uid, content), "suggest", atoms.map((a) => a.title).join("\u0001")] as const;

export interface IndexStatus {
  available: boolean;
  enabled: boolean;
  indexed: number;
  total: number;
}

export const INDEX_PROMPT_DISMISSED = "semantic-index-prompt-dismissed";
const INDEX_PATH = "/api/v1/semantic-index";

async function indexCall(init: RequestInit, what: string): Promise<IndexStatus> {
  const res = await fetchWithAuth(`${API_BASE_URL}${INDEX_PATH}`, { ...init, headers: { "Content-Type": "application/json" } });
  if (!res.ok) throw new Error(`semantic index ${what} ${res.status}`);
  const o = (await res.json()) as Record<string, unknown>;
  return { available: o.available === true, enabled: o.enabled === true, indexed: Number(o.indexed) || 0, total: Number(o.total) || 0 };
}

export const semanticIndexClient = {
  status: () => indexCall({ method: "GET" }, "status"),
  toggle: (enabled: boolean) => indexCall({ method: "POST", body: JSON.stringify({ enabled }) }, "toggle"),
};

export const SEMANTIC_INDEX_KEY = ["semantic-index"] as const;

/** Turned on, but not every memo is in it yet. */
export const isIndexing = (s: IndexStatus | undefined): boolean => !!s && s.enabled && s.indexed < s.total;

/** The index status: fresh for a minute, never retried, asked again every 5 s while it fills. */
export const semanticIndexQuery = queryOptions({
  queryKey: SEMANTIC_INDEX_KEY,
  queryFn: semanticIndexClient.status,
  staleTime: 60_000,
  retry: false,
  refetchInterval: (q) => (isIndexing(q.state.data) ? 5_000 : false),
});

/** What the split dialog says under its atoms about the index: still preparing, a prompt to turn it on, or nothing. */
export function indexNote(status: IndexStatus | undefined, promptDismissed: boolean, atomsWithoutSuggestion: number): "preparing" | "prompt" | null {
  if (!status) return null;
  if (isIndexing(status)) return "preparing";
  if (status.available && !status.enabled && !promptDismissed && atomsWithoutSuggestion > 0) return "prompt";
  return null;
}
