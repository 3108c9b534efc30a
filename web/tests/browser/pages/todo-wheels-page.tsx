// Test page: a row wheel of hours with some disabled, and the repeat end picker, in Chromium.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../../../src/styles/index.css";
import { initI18n, setLocale } from "../../../src/i18n";
import { RepeatUntilPicker, WheelPicker } from "../../../src/todo/ui/Wheels";

declare global {
  interface Window {
    wheels: { hour: string; picks: string[]; saved: string[] };
  }
}

window.wheels = { hour: "10", picks: [], saved: [] };
const HOURS = Array.from({ length: 24 }, (_, i) => String(i).padStart(2, "0"));

function Page() {
  const [hour, setHour] = useState("10");
  const [open, setOpen] = useState(false);
  return (
    <div style={{ padding: 16, width: 120 }}>
      <WheelPicker
        testId="hours"
        label="Hour"
        items={HOURS}
        value={hour}
        // 12 to 14 may not be chosen
        itemDisabled={(v) => v >= "12" && v <= "14"}
        onSelect={(v) => {
          window.wheels.picks.push(v);
          window.wheels.hour = v;
          setHour(v);
        }}
      />
      <button type="button" data-testid="open-until" onClick={() => setOpen(true)}>
        until
      </button>
      <RepeatUntilPicker open={open} value="2026-01-31" defaultDate="" now={new Date(2026, 0, 10)} onSave={(v) => window.wheels.saved.push(v)} onClose={() => setOpen(false)} />
    </div>
  );
}

void initI18n()
  .then(() => setLocale("en"))
  .then(() => {
    createRoot(document.getElementById("root")!).render(<Page />);
    document.body.dataset.ready = "1";
  });
