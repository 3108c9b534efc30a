#include <cstdlib>

#include "app/allocator.h"
#include "app/app.h"

int main(int argc, char** argv) {
  // Before any thread starts: every arena follows the fixed thresholds.
  qv::tune_allocator();
  // Window positions and global hotkeys need X11 (XWayland on Wayland desktops).
  setenv("GDK_BACKEND", "x11", 1);
  return qv::run(argc, argv);
}
