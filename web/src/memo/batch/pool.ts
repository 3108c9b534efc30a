// Batches over memos: at most four at a time, in selection order, every item tried whatever the others do.

export const POOL_SIZE = 4;

export interface PoolResult<T> {
  ok: T[];
  failed: T[];
}

export async function runPool<T>(items: readonly T[], work: (item: T) => Promise<unknown>, onDone?: (done: number, total: number) => void, size = POOL_SIZE): Promise<PoolResult<T>> {
  const outcome: Array<boolean | undefined> = new Array(items.length);
  let next = 0;
  let done = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      try {
        await work(items[i]);
        outcome[i] = true;
      } catch {
        outcome[i] = false;
      }
      done++;
      onDone?.(done, items.length);
    }
  };
  await Promise.all(Array.from({ length: Math.min(size, items.length) }, worker));
  return { ok: items.filter((_, i) => outcome[i]), failed: items.filter((_, i) => !outcome[i]) };
}
