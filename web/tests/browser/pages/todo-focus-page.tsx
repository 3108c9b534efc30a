// Test page: the narrow layout's run bar over a timer that has run for 59:50; completions are counted.
import { createRoot } from "react-dom/client";
import "../../../src/styles/index.css";
import { initI18n } from "../../../src/i18n";
import { RunBar } from "../../../src/todo/timer/RunBar";
import type { TodoItem } from "../../../src/todo/items";

declare global {
  interface Window {
    completed: string[];
  }
}

window.completed = [];
const item: TodoItem = { text: "交报告", checked: false, taskIndex: 0, memoName: "memos/m", memoUid: "m", sourceContent: "" };
const now = Date.now();
localStorage.setItem(
  "quorvale.todo.running.v1",
  JSON.stringify({ v: 1, taskKey: "memos/m:0", memoName: "memos/m", taskIndex: 0, text: "交报告", startedAt: now - 3_590_000, accumulatedMs: 0, resumedAt: now - 3_590_000, updatedAt: now }),
);

void initI18n().then(() => {
  createRoot(document.getElementById("root")!).render(
    <div style={{ height: "100vh", display: "flex", flexDirection: "column", justifyContent: "flex-end" }}>
      <RunBar items={[item]} complete={(i) => window.completed.push(i.text)} />
    </div>,
  );
  document.body.dataset.ready = "1";
});
