// The two plain batches of the selection dock: moving memos to the recycle bin and adding tags at the
// head of their text. Each memo is tried whatever happens to the others; the failed ones are reported.
import { State, type Memo } from "@quorvale/proto";
import { textWithTags } from "./addTags";
import { runPool } from "./pool";

export interface BatchDeps {
  read(name: string): Promise<Memo>;
  setState(name: string, state: State): Promise<unknown>;
  updateContent(name: string, content: string): Promise<unknown>;
  /** Drops the names from every cached list at once. */
  dropFromLists(names: string[]): void;
  progress?(done: number, total: number): void;
}

export interface BinResult {
  moved: string[];
  failed: string[];
}

export async function moveToBin(names: readonly string[], deps: Pick<BatchDeps, "setState" | "dropFromLists" | "progress">): Promise<BinResult> {
  const { ok, failed } = await runPool(
    names,
    async (name) => {
      await deps.setState(name, State.ARCHIVED);
      deps.dropFromLists([name]);
    },
    deps.progress,
  );
  return { moved: ok, failed };
}

export interface TagResult {
  /** Memos whose text changed. */
  changed: string[];
  /** Memos that already carried every tag. */
  unchanged: string[];
  failed: string[];
}

export async function addTagsTo(names: readonly string[], tags: readonly string[], deps: Pick<BatchDeps, "read" | "updateContent" | "progress">): Promise<TagResult> {
  const changed: string[] = [];
  const unchanged: string[] = [];
  const { failed } = await runPool(
    names,
    async (name) => {
      const memo = await deps.read(name);
      const next = textWithTags(memo.content, tags);
      if (next === null) return unchanged.push(name);
      await deps.updateContent(name, next);
      changed.push(name);
    },
    deps.progress,
  );
  const order = (list: string[]) => names.filter((n) => list.includes(n));
  return { changed: order(changed), unchanged: order(unchanged), failed };
}
