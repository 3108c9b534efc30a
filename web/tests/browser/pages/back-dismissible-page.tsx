// Test page: two overlays that Back may close, switched on and off by the test.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { useBackDismissible } from "../../../src/frame/backDismissible";

type Name = "a" | "b";
interface OverlayState {
  active: boolean;
  /** onBack answers true: the overlay stays open. */
  stay: boolean;
  mounted: boolean;
}

declare global {
  interface Window {
    overlays: {
      set(name: Name, change: Partial<OverlayState>): void;
      active(): Record<Name, boolean>;
      backs(): Name[];
    };
  }
}

const states: Record<Name, OverlayState> = {
  a: { active: false, stay: false, mounted: true },
  b: { active: false, stay: false, mounted: true },
};
const backs: Name[] = [];
const root = createRoot(document.getElementById("root")!);

function Overlay({ name }: { name: Name }) {
  const s = states[name];
  useBackDismissible(s.active, () => {
    backs.push(name);
    if (s.stay) return true;
    set(name, { active: false });
  });
  return <div data-testid={`overlay-${name}`} data-active={String(s.active)} />;
}

function render() {
  flushSync(() =>
    root.render(
      <>
        {states.a.mounted && <Overlay name="a" />}
        {states.b.mounted && <Overlay name="b" />}
      </>,
    ),
  );
}

function set(name: Name, change: Partial<OverlayState>) {
  states[name] = { ...states[name], ...change };
  render();
}

window.overlays = {
  set,
  active: () => ({ a: states.a.active, b: states.b.active }),
  backs: () => [...backs],
};
history.replaceState({ base: true }, "");
render();
document.body.dataset.ready = "1";
