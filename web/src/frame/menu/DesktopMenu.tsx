// What every first-party page mounts for the native menu: the model follows the page's reported
// state (web/src/frame/layout/menuState.ts) and the delivered actions run here.
import { useSyncExternalStore } from "react";
import { layoutMenuState, subscribeLayoutMenuState } from "../layout/menuState";
import { useMenuActionListener } from "./actions";
import { useDesktopMenuState } from "./useDesktopMenuState";

export default function DesktopMenu({ enabled = true }: { enabled?: boolean }): null {
  const state = useSyncExternalStore(subscribeLayoutMenuState, layoutMenuState, layoutMenuState);
  useDesktopMenuState({ ...state, enabled });
  useMenuActionListener();
  return null;
}
