// The text, visibility and attachments of the memo that several memos merge into.
import { Visibility, type Memo } from "@quorvale/proto";
import { parseMemoLinks } from "../../format";

export const MERGE_MIN = 2;
export const MERGE_MAX = 20;
const SEPARATOR = "\n\n---\n\n";
const FALLBACK_TITLE = "这条笔记";

const seconds = (m: Memo) => Number(m.createTime?.seconds ?? 0) * 1000 + Math.floor((m.createTime?.nanos ?? 0) / 1e6);
const uidOf = (name: string) => name.replace(/^memos\//, "");

/** The first line that is text (not blank, not a fence, not an image), without marks, at most 24 code points. */
export function mergeTitle(content: string): string {
  const line = content.split(/\r\n|\r|\n/).find((l) => {
    const s = l.trim();
    return s !== "" && !s.startsWith("```") && !s.startsWith("![");
  });
  if (line === undefined) return "";
  const text = line.replace(/[#>*[\]`]/g, "").trim();
  const points = Array.from(text);
  return points.length > 24 ? `${points.slice(0, 24).join("")}…` : text;
}

/** The source's text for the merge: trailing whitespace gone, an open fence closed. */
function closedText(content: string): string {
  const text = content.trimEnd();
  const fences = text.match(/```/g)?.length ?? 0;
  return fences % 2 === 1 ? `${text}\n\`\`\`` : text;
}

export interface MergedMemo {
  content: string;
  visibility: Visibility;
  /** Attachment names in order, each with the first source that had it. */
  attachments: Array<{ name: string; origin: string }>;
}

export function buildMergedMemo(sources: readonly Memo[]): MergedMemo {
  const ordered = [...sources].sort((a, b) => seconds(a) - seconds(b));
  const titles = new Map(ordered.map((m) => [uidOf(m.name), mergeTitle(m.content)]));
  const texts = ordered.map((m) => {
    const text = closedText(m.content);
    let out = "";
    let at = 0;
    for (const link of parseMemoLinks(text)) {
      const title = titles.get(link.uid);
      if (title === undefined || link.uid === uidOf(m.name)) continue;
      out += text.slice(at, link.index) + (link.alias || title || FALLBACK_TITLE);
      at = link.index + link.raw.length;
    }
    return out + text.slice(at);
  });
  const specified = ordered.map((m) => m.visibility).filter((v) => v !== Visibility.VISIBILITY_UNSPECIFIED);
  const visibility = specified.length ? (Math.min(...specified) as Visibility) : Visibility.PRIVATE;
  const attachments: MergedMemo["attachments"] = [];
  const seen = new Set<string>();
  for (const m of ordered) {
    for (const a of m.attachments) {
      if (seen.has(a.name)) continue;
      seen.add(a.name);
      attachments.push({ name: a.name, origin: m.name });
    }
  }
  return { content: texts.join(SEPARATOR), visibility, attachments };
}
