// The quick-memo window: placed under the pointer (the tray icon has no rectangle on Linux) or where
// the user last dragged it, hidden instead of closed.
#include <cstdio>

#include "webshell/webshell.h"
#include "windows/desktop.h"
#include "windows/main_window.h"

namespace qv::windows {

QuickMemoWindow::QuickMemoWindow(WebShell& shell, MainWindow& main) : shell_(shell), main_(main) {}

AppWindow* QuickMemoWindow::window() const { return shell_.find(kLabel); }

// Builds the window hidden and with its load deferred; start_loading() asks for the page later. A
// false return means the shell made no window, and then neither signal handler is connected.
bool QuickMemoWindow::create() {
  WindowConfig cfg;
  cfg.label = kLabel;
  cfg.page = "index.html#/quick-memo";
  cfg.title = "快速笔记";
  cfg.width = 480;
  cfg.height = 360;
  cfg.visible = false;
  AppWindow* main = main_.window();
  // The main window may not exist at this point, in which case there is no related view to pass.
  CreateOptions options{.related = main ? main->view : nullptr, .defer_load = true, .composited = false};
  AppWindow* w = shell_.create_window(cfg, options);
  if (!w) return false;
  // A utility window: no minimise or maximise buttons, kept over its owner by the window manager.
  gtk_window_set_type_hint(w->window, GDK_WINDOW_TYPE_HINT_UTILITY);
  shell_.enable_media_devices(*w);
  // Connected before the window's own handler, which ends the emission.
  g_signal_connect(w->window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     // The handlers hold a bare pointer to this object, so it has to outlive the
                     // signal connections. The window is looked up again by label on each event
                     // and may be gone. Returning FALSE lets the emission go on to the handlers
                     // connected after this one.
                     auto* q = static_cast<QuickMemoWindow*>(self);
                     if (AppWindow* aw = q->window()) q->moved(*aw);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<QuickMemoWindow*>(self)->persist();
                     return FALSE;
                   }),
                   this);
  return true;
}

void QuickMemoWindow::start_loading() {
  // Loads at most once, so showing the window again does not reload the page and drop what is in
  // it.
  if (loading_started_) return;
  loading_started_ = true;
  std::fprintf(stderr, "[quick-memo] loading its page\n");
  if (AppWindow* w = window()) shell_.load(*w);
}

void QuickMemoWindow::load() {
  // Without a file, or with text that does not parse, placement_ stays as it is.
  auto text = read_settings_file(local_data_dir(), kFileName);
  if (!text) return;
  if (auto p = parse_stored_position(*text)) placement_.load(*p);
}

void QuickMemoWindow::moved(AppWindow& w) {
  // Position changes of a hidden window are not drags by the user.
  if (!gtk_widget_get_visible(GTK_WIDGET(w.window))) return;
  int x = 0, y = 0;
  gtk_window_get_position(w.window, &x, &y);
  double s = window_scale(w.window);
  // Positions are kept multiplied by the window scale: at scale 2, a GTK position of (100, 50) is
  // noted as (200, 100).
  IPoint p{round_to_i32(x * s), round_to_i32(y * s)};
  // Configure events also come for resizes; only a changed position is a move.
  if (last_seen_ && *last_seen_ == p) return;
  last_seen_ = p;
  placement_.note_moved(p);
}

// Collects monitors, the user's position, pointer and window size into a scene and lets
// quick_memo_position() choose. Everything in the scene is in scaled units, so the GTK values are
// multiplied on the way in and the result is divided on the way out.
void QuickMemoWindow::apply_before_show(AppWindow& w) {
  QuickMemoScene scene;
  scene.monitors = list_monitors();
  scene.user = placement_.user();
  scene.window_scale = window_scale(w.window);
  // No icon rectangle on Linux: the pointer stands for a zero-size icon.
  GdkDisplay* display = gdk_display_get_default();
  if (GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr)
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int px = 0, py = 0;
      gdk_device_get_position(pointer, nullptr, &px, &py);
      scene.icon = Rect{px * scene.window_scale, py * scene.window_scale, 0, 0};
    }
  int width = 0, height = 0;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  // A mapped window can report its size with the frame; before that only the size GTK holds for it
  // is available.
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(w.window))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    width = frame.width;
    height = frame.height;
  } else {
    gtk_window_get_size(w.window, &width, &height);
  }
  if (width > 0 && height > 0) scene.window_size = {{width * scene.window_scale, height * scene.window_scale}};
  auto pos = quick_memo_position(scene);
  if (!pos) return;
  // The casts drop the fraction: 301 at scale 2 gives 150.
  gtk_window_move(w.window, static_cast<int>(pos->x / scene.window_scale), static_cast<int>(pos->y / scene.window_scale));
  // Tells placement_ that this position was set by the program, as the move can come back through
  // moved() as a configure event.
  placement_.applied(*pos);
}

void QuickMemoWindow::show() {
  AppWindow* w = window();
  if (!w) return;
  start_loading();
  // Placed before it is shown, so that it does not appear in one spot and then jump to another.
  apply_before_show(*w);
  gtk_widget_show(GTK_WIDGET(w->window));
  gtk_window_present(w->window);
  main_.push_window_state(main_.last_fullscreen());
}

void QuickMemoWindow::toggle() {
  AppWindow* w = window();
  // A missing window falls through to show(), which returns without doing anything.
  if (w && gtk_widget_get_visible(GTK_WIDGET(w->window))) {
    gtk_widget_hide(GTK_WIDGET(w->window));
    main_.push_window_state(main_.last_fullscreen());
    return;
  }
  show();
}

void QuickMemoWindow::close_requested() {
  // Hiding keeps the window, its loaded page and its signal handlers for the next show().
  if (AppWindow* w = window()) gtk_widget_hide(GTK_WIDGET(w->window));
  persist();
  main_.push_window_state(main_.last_fullscreen());
}

void QuickMemoWindow::persist() {
  // Called on each loss of focus as well as on close, so it writes nothing unless placement_ hands
  // over a position. A failed write is only logged; the window goes on working.
  auto p = placement_.take_dirty();
  if (!p) return;
  if (auto err = write_settings_file(local_data_dir(), kFileName, stored_position_json(*p)))
    std::fprintf(stderr, "[warn] failed to persist quick memo position: %s\n", err->c_str());
}

}  // namespace qv::windows
