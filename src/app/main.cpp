#include <cstdlib>

#include "app/app.h"

int main(int argc, char** argv) {
  // Window positions and global hotkeys need X11 (XWayland on Wayland desktops).
  setenv("GDK_BACKEND", "x11", 1);
  return qv::run(argc, argv);
}
