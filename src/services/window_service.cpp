/*
 * Lets a page act on its own window and tells it when that window's focus or size changes.
 * Registration hooks up the windows that already exist, then adds a creation callback for those
 * that come later. Command handlers look the window up from the call at run time, while the signal
 * handlers keep a pointer to it.
 */
#include "services/window_service.h"

#include "registry/registry.h"
#include "webshell/webshell.h"

namespace qv {

namespace {

// Every command acts on the calling window only: a page never steers another window.
AppWindow& caller(WebShell& shell, Call& c) {
  // Looked up on each call, since the window may have closed since the page sent it; the throw
  // ends the command before GTK is handed a null window.
  AppWindow* w = shell.find(c.window());
  if (!w) throw CommandError("window not found");
  return *w;
}

// Size allocations come often; the page hears only real changes.
void size_changed(GtkWidget* widget, GdkRectangle*, gpointer data) {
  auto* win = static_cast<AppWindow*>(data);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  // The last reported size lives on the widget and is freed with it. With no record yet, the first
  // allocation is reported: 800x600, 800x600, 800x640 gives two events, not three.
  auto* last = static_cast<int*>(g_object_get_data(G_OBJECT(widget), "qv-last-size"));
  if (!last) {
    last = g_new0(int, 2);
    g_object_set_data_full(G_OBJECT(widget), "qv-last-size", last, g_free);
  } else if (last[0] == width && last[1] == height) {
    return;
  }
  last[0] = width;
  last[1] = height;
  Json size = Json::object();
  size["width"] = width;
  size["height"] = height;
  win->shell->emit(win->label, "window-resized", size);
}

void watch(AppWindow& w) {
  if (!w.first_party) return;
  // One handler serves both signals and tells them apart by `in`. FALSE lets GTK's own focus
  // handling go on.
  auto focus = +[](GtkWidget*, GdkEventFocus* ev, gpointer data) -> gboolean {
    auto* win = static_cast<AppWindow*>(data);
    win->shell->emit(win->label, "window-focus-changed", Json(ev->in != 0));
    return FALSE;
  };
  // The handlers keep the address of `w`, so the AppWindow must neither move nor go away while its
  // widget can still emit.
  g_signal_connect(w.window, "focus-in-event", G_CALLBACK(focus), &w);
  g_signal_connect(w.window, "focus-out-event", G_CALLBACK(focus), &w);
  g_signal_connect(w.window, "size-allocate", G_CALLBACK(&size_changed), &w);
}

}  // namespace

void register_window_commands(Registry& reg, WebShell& shell) {
  for (AppWindow* w : shell.windows()) watch(*w);
  shell.on_create.push_back([](AppWindow& w) { watch(w); });

  reg.plugin_immediate("window", "close", [&shell](Call& c) {
    // The same road as the title bar's close button: main and quick memo hide, note windows unload.
    shell.request_close(caller(shell, c));
    return Json(nullptr);
  });
  reg.plugin_immediate("window", "minimize", [&shell](Call& c) {
    gtk_window_iconify(caller(shell, c).window);
    return Json(nullptr);
  });
  reg.plugin_immediate("window", "toggle_maximize", [&shell](Call& c) {
    GtkWindow* w = caller(shell, c).window;
    // Asked of GTK each time, not kept in a flag, because the user can also maximise from the
    // title bar.
    if (gtk_window_is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
    return Json(nullptr);
  });
  reg.plugin_immediate("window", "is_maximized", [&shell](Call& c) {
    return Json(static_cast<bool>(gtk_window_is_maximized(caller(shell, c).window)));
  });
  reg.plugin_immediate("window", "is_visible", [&shell](Call& c) {
    // This is GTK's visible flag, so a minimised window still counts as visible.
    return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(caller(shell, c).window))));
  });
  reg.plugin_immediate("window", "set_always_on_top", [&shell](Call& c) {
    bool on = c.args.boolean("value");
    gtk_window_set_keep_above(caller(shell, c).window, on);
    return Json(nullptr);
  });
  reg.plugin_immediate("window", "hide", [&shell](Call& c) {
    gtk_widget_hide(GTK_WIDGET(caller(shell, c).window));
    return Json(nullptr);
  });
  reg.plugin_immediate("window", "start_dragging", [&shell](Call& c) {
    GtkWindow* w = caller(shell, c).window;
    GdkDisplay* display = gdk_display_get_default();
    // A null at any step falls through to the one check below.
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) throw CommandError("no pointer to drag with");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The call carries no coordinates, so the drag starts from the pointer's present root
    // position, as if the primary button were held.
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return Json(nullptr);
  });
}

}  // namespace qv
