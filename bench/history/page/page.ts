// The history benchmark's page, in headless Chromium or the shell's web view; driven through `window.bench`.
import { runCase, type CaseName } from "../cases";

declare global {
  interface Window {
    bench: Record<string, (...args: any[]) => Promise<unknown>>;
  }
}

window.bench = {
  async run(name: CaseName, runs: number) {
    return runCase(name, runs, () => performance.now());
  },
};
document.getElementById("status")!.textContent = "ready";
