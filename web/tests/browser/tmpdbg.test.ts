import { it } from "vitest";
import { openPage, stopHarness } from "./harness";
it("dbg", async () => {
  const { page, close } = await openPage("tests/browser/pages/share.html", { viewport: { width: 1400, height: 900 } });
  await page.waitForFunction(() => (window as any).ready === true);
  for (let i = 0; i < 3; i++) {
    const out = await page.evaluate(async () => { performance.clearMarks(); const t0 = performance.now(); await (window as any).renderCard(10000); const m = Object.fromEntries(performance.getEntriesByType("mark").map((e) => [e.name, Math.round(e.startTime - t0)])); return { ...m, len: (window as any).svgLen, total: Math.round(performance.now() - t0) }; });
    console.log(JSON.stringify(out));
  }
  await close(); await stopHarness();
}, 120000);
