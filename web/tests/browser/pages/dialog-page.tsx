// Test page: a frame dialog whose caller, like the app's, passes a new close handler on every render and
// re-renders on every keystroke of the field inside it.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { Dialog } from "../../../src/frame/layout/Dialog";

declare global {
  interface Window {
    dialogPage: { closedWith: () => string[] };
  }
}

const closedWith: string[] = [];

function Page() {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  return (
    <>
      <button type="button" data-testid="opener" onClick={() => setOpen(true)}>
        open
      </button>
      <Dialog
        open={open}
        width={320}
        closeOnEscape
        testId="dialog"
        onClose={() => {
          closedWith.push(text);
          setOpen(false);
        }}
      >
        <input data-testid="field" value={text} onChange={(e) => setText(e.target.value)} />
      </Dialog>
    </>
  );
}

window.dialogPage = { closedWith: () => [...closedWith] };
createRoot(document.getElementById("root")!).render(<Page />);
document.body.dataset.ready = "1";
