// Reactions grouped for the card's chips, and the chips' tooltips.
import type { Reaction } from "@quorvale/proto";

export interface ReactionGroup {
  type: string;
  /** Creators' resource names, each once, in the order they reacted. */
  users: string[];
}

/** One group per reaction type, in the order the types first appear. */
export function reactionGroups(reactions: Reaction[]): ReactionGroup[] {
  const groups = new Map<string, ReactionGroup>();
  for (const r of reactions) {
    let g = groups.get(r.reactionType);
    if (!g) groups.set(r.reactionType, (g = { type: r.reactionType, users: [] }));
    if (!g.users.includes(r.creator)) g.users.push(r.creator);
  }
  return [...groups.values()];
}

/** "A, B reacted with x"; from five people on, the first four and "and N more". */
export function reactionTooltip(names: string[], type: string): string {
  const who = names.length >= 5 ? `${names.slice(0, 4).join(", ")} and ${names.length - 4} more` : names.join(", ");
  return `${who} reacted with ${type.toLowerCase()}`;
}
