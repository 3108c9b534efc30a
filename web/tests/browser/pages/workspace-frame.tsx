// The part of the root layout the workspace leans on: a sidebar of a given width that collapses when the
// workspace asks, and the main column's paddings.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useLocation } from "react-router";
import { InstanceProvider } from "../../../src/api/session";
import { FrameActionsContext, type FrameActions } from "../../../src/frame/layout/contexts";
import { Workspace } from "../../../src/frame/workspace/Workspace";

declare global {
  interface Window {
    sidebarEvents: string[];
  }
}
window.sidebarEvents = [];

/** `pinned`: the user set the sidebar, so the workspace's requests are heard and refused. */
export function WorkspaceFrame(props: { sidebar: number; pinned?: boolean; user: { name: string; admin: boolean }; limit?: number; children: ReactNode }) {
  const { sidebar, pinned, user, limit, children } = props;
  const [collapsed, setCollapsed] = useState(false);
  // Like the root layout, the listeners are renewed whenever the address changes.
  const { search } = useLocation();
  useEffect(() => {
    const collapse = () => {
      window.sidebarEvents.push("collapse");
      if (!pinned) setCollapsed(true);
    };
    const restore = () => {
      window.sidebarEvents.push("restore");
      setCollapsed(false);
    };
    window.addEventListener("workspace-collapse-sidebar", collapse);
    window.addEventListener("workspace-restore-sidebar", restore);
    return () => {
      window.removeEventListener("workspace-collapse-sidebar", collapse);
      window.removeEventListener("workspace-restore-sidebar", restore);
    };
  }, [pinned, search]);
  const occupied = collapsed ? 0 : sidebar;
  const actions = useMemo<FrameActions>(
    () => ({ toggleSidebar() {}, openSettings() {}, openInbox() {}, openQuickMemo() {}, sidebarOccupiedWidth: occupied }),
    [occupied],
  );
  return (
    <FrameActionsContext.Provider value={actions}>
      <div data-testid="fake-sidebar" style={{ position: "fixed", left: 0, top: 0, bottom: 0, width: occupied }} />
      <main
        style={{
          paddingLeft: `calc(${occupied}px + var(--workspace-gutter, 24px))`,
          paddingRight: "calc(var(--workspace-gutter, 24px) + var(--workspace-object-width, 0px))",
        }}
      >
        <InstanceProvider>
          <Workspace user={user} limit={limit}>
            {children}
          </Workspace>
        </InstanceProvider>
      </main>
    </FrameActionsContext.Provider>
  );
}
