// The editor and list benchmark pages in one bundle, for the shell's own web view: the memo editor beside a
// bare CodeMirror Markdown editor, and the virtual memo list beside plain rows in the same list.
import i18n from "i18next";
import "../editor/page";
import "../render/page";
import { loadRendererParts } from "../../web/src/render/pipeline";

declare global {
  interface Window {
    shellBenchReady: boolean;
    shellBenchMode: (mode: "editor" | "list") => void;
  }
}

window.shellBenchMode = (mode) => {
  document.body.dataset.mode = mode;
};

// The shell keeps its window hidden until the page asks; a hidden view gets no frames.
void window.__QV_BRIDGE__?.invoke("reveal_main_window", {});

const ready = () => {
  if (i18n.isInitialized && i18n.language === "en") window.shellBenchReady = true;
  else setTimeout(ready, 50);
};
// The renderer's late parts (typesetter, HTML parser) arrive before anything is measured.
void loadRendererParts().then(ready);
