// Watches an X display for the first frame with content of every new top-level window, the same way
// for every program: prints "map <pid> <ms>" when a window of process <pid> is mapped, and
// "content <pid> <ms>" when that window first shows a drawn page: pixels of more than one colour
// below its top 80 px (above that a native menu bar draws at once, before any page). Times are
// CLOCK_MONOTONIC in milliseconds, the clock of Node's process.hrtime. Runs until killed.
// Built only for the benchmarks.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <sys/select.h>

#include <cstdio>
#include <ctime>
#include <map>

namespace {

constexpr int kTop = 80;
// Pixels unlike the first one before the window counts as drawn: a caret or a border alone is not a page.
constexpr long kMinOtherPixels = 400;

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // windows vanish while we look at them

struct Target {
  long pid = 0;
  bool content = false;
};

long window_pid(Display* dpy, Window w) {
  Atom prop = XInternAtom(dpy, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success && data) {
    if (n == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

bool has_content(Display* dpy, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.height <= kTop + 1) return false;
  XImage* img = XGetImage(dpy, w, 0, kTop, a.width, a.height - kTop, AllPlanes, ZPixmap);
  if (!img) return false;
  unsigned long first = XGetPixel(img, 0, 0);
  long other = 0;
  for (int y = 0; y < img->height && other < kMinOtherPixels; y += 2)
    for (int x = 0; x < img->width; x += 2)
      if (XGetPixel(img, x, y) != first) ++other;
  XDestroyImage(img);
  return other >= kMinOtherPixels / 4;  // every fourth pixel was looked at
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "frame watch: no X display\n");
    return 2;
  }
  int damage_event, damage_error;
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    std::fprintf(stderr, "frame watch: the display has no DAMAGE extension\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  Damage damage = XDamageCreate(dpy, root, XDamageReportNonEmpty);
  std::printf("ready\n");
  std::fflush(stdout);

  std::map<Window, Target> targets;
  for (;;) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify && !ev.xmap.override_redirect && ev.xmap.event == root) {
        Target t;
        t.pid = window_pid(dpy, ev.xmap.window);
        targets[ev.xmap.window] = t;
        std::printf("map %ld %.3f\n", t.pid, now_ms());
      } else if (ev.type == UnmapNotify || ev.type == DestroyNotify) {
        targets.erase(ev.type == UnmapNotify ? ev.xunmap.window : ev.xdestroywindow.window);
      } else if (ev.type == damage_event + XDamageNotify) {
        XDamageSubtract(dpy, damage, None, None);  // wakes the look below at once
      }
    }
    // Looked at on every drawing and every 20 ms besides, in case a drawing went unreported.
    for (auto& [w, t] : targets) {
      if (t.content || !has_content(dpy, w)) continue;
      t.content = true;
      std::printf("content %ld %.3f\n", t.pid, now_ms());
    }
    std::fflush(stdout);
    int fd = ConnectionNumber(dpy);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 20000};
    if (!XPending(dpy)) select(fd + 1, &set, nullptr, nullptr, &tv);
  }
}
