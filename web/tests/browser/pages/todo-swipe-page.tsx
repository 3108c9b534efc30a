// Test page: one swipe row over a task row at phone width; completions and deletions are counted.
import { createRoot } from "react-dom/client";
import "../../../src/styles/index.css";
import { initI18n } from "../../../src/i18n";
import { SwipeableRow } from "../../../src/todo/ui/SwipeableRow";

declare global {
  interface Window {
    swipe: { completed: number; deleted: number };
  }
}

window.swipe = { completed: 0, deleted: 0 };

void initI18n().then(() => {
  createRoot(document.getElementById("root")!).render(
    <SwipeableRow onComplete={() => window.swipe.completed++} onDelete={() => window.swipe.deleted++}>
      <div data-testid="row-body" style={{ height: 56, padding: 12 }}>
        交报告
      </div>
    </SwipeableRow>,
  );
  document.body.dataset.ready = "1";
});
