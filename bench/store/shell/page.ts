// The merge benchmark's page: the merge and the diff bundled as they are and run in the shell's web view,
// the engine the app merges in. `window.bench` is driven through WebDriver.
import { mergeCase, mergeRounds } from "../mergeCases";

declare global {
  interface Window {
    bench: Record<string, (...args: any[]) => Promise<unknown>>;
  }
}

window.bench = {
  async run(n: number, share: number, blocks: boolean, runs: number) {
    return mergeRounds(mergeCase(n, share, blocks), runs, () => performance.now());
  },
};
document.getElementById("status")!.textContent = "ready";
