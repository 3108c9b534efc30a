// Test page: the narrow layout's preferences menu and the syntax help it opens, at phone width.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../../../src/styles/index.css";
import { initI18n, setLocale } from "../../../src/i18n";
import { PrefsMenu, SyntaxHelp, type PrefsEntry } from "../../../src/todo/page/NarrowMenus";

declare global {
  interface Window {
    menus: { entries: PrefsEntry[]; monthView: boolean; lunar: boolean };
  }
}

window.menus = { entries: [], monthView: false, lunar: true };

function Page() {
  const [monthView, setMonthView] = useState(false);
  const [lunar, setLunar] = useState(true);
  const [syntax, setSyntax] = useState(false);
  return (
    <div style={{ display: "flex", justifyContent: "flex-end", padding: 8 }}>
      <PrefsMenu
        monthView={monthView}
        lunar={lunar}
        onMonthView={(on) => (setMonthView(on), (window.menus.monthView = on))}
        onLunar={(on) => (setLunar(on), (window.menus.lunar = on))}
        onEntry={(e) => {
          window.menus.entries.push(e);
          if (e === "syntax") setSyntax(true);
        }}
      />
      {syntax && <SyntaxHelp onClose={() => setSyntax(false)} />}
    </div>
  );
}

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    createRoot(document.getElementById("root")!).render(<Page />);
    document.body.dataset.ready = "1";
  });
