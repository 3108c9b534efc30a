import { createRoot } from "react-dom/client";
import { inShell, invoke } from "./platform/bridge";

function App() {
  return (
    <main style={{ fontFamily: "system-ui, sans-serif", padding: 48 }}>
      <h1 id="product-name">Quorvale</h1>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<App />);

// Reveal after the first painted frame, not before, so the window never shows blank.
requestAnimationFrame(() =>
  requestAnimationFrame(() => {
    if (inShell()) invoke("reveal_main_window").catch((e) => console.error(e));
  }),
);
