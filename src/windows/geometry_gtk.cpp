// Monitors and the main window's geometry through GDK. GTK3 reports monitors and window positions in
// points; the placement code works in physical pixels, so each value is multiplied by its scale.
#include <cstdio>
#include <tuple>

#include "config/paths.h"
#include "windows/desktop.h"

namespace qv::windows {

namespace {

Rect physical(const GdkRectangle& r, double scale) { return {r.x * scale, r.y * scale, r.width * scale, r.height * scale}; }

// Exact comparison of doubles works here because both sides come from the same integer geometry
// multiplied by the same scale.
bool same_rect(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; }

}  // namespace

std::vector<Monitor> list_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // Stays empty when no primary monitor is reported; no entry is then marked primary, and
  // fit_geometry falls back to the first one.
  std::optional<Rect> primary_rect;
  if (primary) {
    GdkRectangle r;
    gdk_monitor_get_geometry(primary, &r);
    primary_rect = physical(r, sane_scale(gdk_monitor_get_scale_factor(primary)));
  }
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    double scale = sane_scale(gdk_monitor_get_scale_factor(m));
    GdkRectangle frame, work;
    gdk_monitor_get_geometry(m, &frame);
    gdk_monitor_get_workarea(m, &work);
    Monitor mon{physical(frame, scale), physical(work, scale), scale, false};
    // The primary is recognised by its frame rather than by pointer, so mirrored monitors with
    // identical frames are all marked.
    mon.primary = primary_rect && same_rect(*primary_rect, mon.frame);
    out.push_back(mon);
  }
  return out;
}

double window_scale(GtkWindow* w) { return w ? sane_scale(gtk_widget_get_scale_factor(GTK_WIDGET(w))) : 1.0; }

std::string local_data_dir() { return paths::data_dir(); }

// A missing or invalid file leaves the state empty, and apply then does not touch the window.
void MainWindowGeometry::load() {
  auto text = read_settings_file(local_data_dir(), kFileName);
  if (!text) return;
  if (auto g = parse_geometry(*text)) state_.load(*g);
}

void MainWindowGeometry::apply(GtkWindow* w, double min_width, double min_height) {
  auto saved = state_.current();
  if (!w || !saved || !saved->valid()) return;
  auto fitted = fit_geometry(*saved, list_monitors(), min_width, min_height);
  if (!fitted) return;
  gtk_window_resize(w, static_cast<int>(fitted->width), static_cast<int>(fitted->height));
  gtk_window_move(w, static_cast<int>(fitted->x), static_cast<int>(fitted->y));
  // Marks the state dirty only if fitting changed something, so a geometry that already fitted
  // causes no write.
  state_.store(*fitted);
}

// GTK's points are multiplied by the scale and geometry_from_physical divides by it again, which
// also validates them: a width of 0 is dropped and the previous geometry stays.
void MainWindowGeometry::remember(GtkWindow* w, std::optional<std::pair<int, int>> size) {
  if (!w) return;
  double s = window_scale(w);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);  // the frame's corner
  if (size)
    std::tie(width, height) = *size;
  else
    gtk_window_get_size(w, &width, &height);  // the content
  if (auto g = geometry_from_physical(x * s, y * s, width * s, height * s, s)) state_.store(*g);
}

// With a null window nothing new is read, but a change remembered earlier is still written.
void MainWindowGeometry::persist(GtkWindow* w) {
  if (w) remember(w);
  auto g = state_.take_dirty();
  if (!g) return;
  if (auto err = write_settings_file(local_data_dir(), kFileName, geometry_json(*g)))
    std::fprintf(stderr, "[warn] failed to persist main window geometry: %s\n", err->c_str());
}

// The handler keeps a raw pointer to this object, which must therefore outlive the connection.
void MainWindowGeometry::listen(GtkWindow* w) {
  // Before the window's own handler, which ends the emission; the event carries the new size, which
  // the window itself learns only in that handler.
  g_signal_connect(w, "configure-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventConfigure* ev, gpointer self) -> gboolean {
                     static_cast<MainWindowGeometry*>(self)->remember(GTK_WINDOW(widget), std::pair{ev->width, ev->height});
                     // FALSE lets the emission continue to the window's own handler, which has to
                     // see the new size too.
                     return FALSE;
                   }),
                   this);
}

}  // namespace qv::windows
