// The inner frame of the memo-list pages: view settings as attributes, the page, the image preview.
import { Outlet, useLocation } from "react-router";
import { useView } from "../ViewProvider";
import { neighbours } from "../neighbours";

export default function MainLayout() {
  const view = useView();
  const { pathname } = useLocation();
  const Preview = neighbours.slots.ImagePreview;
  return (
    <section
      data-testid="main-layout"
      data-density={view.density}
      data-motion={view.motionIntensity}
      className={`relative h-full w-full ${pathname.startsWith("/random-walk") ? "overflow-visible" : "overflow-hidden"}`}
    >
      <Outlet />
      {Preview && view.preview.open && <Preview />}
    </section>
  );
}
