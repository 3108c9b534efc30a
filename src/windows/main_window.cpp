/*
 * Controls when the main window becomes visible and tells pages about its full-screen state.
 * create makes it hidden, then finish_setup connects the state listener and starts a one-shot
 * timer; normally the page reveals the window before that fires, otherwise the timer shows it.
 * Full-screen changes are filtered against last_fullscreen_, then sent to first-party pages and to
 * the callback. The window is looked up by label on each use, so the methods cope with its
 * absence.
 */
#include "windows/main_window.h"

#include <cstdio>

#include "registry/registry.h"
#include "webshell/webshell.h"

namespace qv {

// Only the literals true and false are inserted, so the script needs no escaping.
std::string window_state_script(bool fullscreen, bool quick_memo) {
  return std::string("window.dispatchEvent(new CustomEvent('menu-window-state', { detail: { fullscreen: ") +
         (fullscreen ? "true" : "false") + ", quickMemo: " + (quick_memo ? "true" : "false") + " } }))";
}

MainWindow::MainWindow(WebShell& shell, WindowConfig config) : shell_(shell), config_(std::move(config)) {}

AppWindow* MainWindow::window() const { return shell_.find(config_.label); }

void MainWindow::create() {
  // Works on a copy, so config_ keeps its own visible value while the window starts hidden
  // whatever that says.
  WindowConfig hidden = config_;
  hidden.visible = false;
  shell_.create_window(hidden);
}

// Call after create: without a window the listener is skipped, though the timer still starts. Both
// callbacks hold a raw pointer to this object, so it must outlive them.
void MainWindow::finish_setup(unsigned fallback_ms) {
  AppWindow* w = window();
  if (w) {
    shell_.enable_media_devices(*w);
    g_signal_connect(w->window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* ev, gpointer self) -> gboolean {
                       // The event also reports changes such as maximising or losing focus; the
                       // mask lets only full-screen changes through.
                       if (ev->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
                         static_cast<MainWindow*>(self)->window_state_changed(ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN);
                       return FALSE;
                     }),
                     this);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
    // Sets the starting value that window_state_changed compares against. A window not yet
    // realised has no GdkWindow and counts as not full screen.
    last_fullscreen_ = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
  }
  // A timer on the main loop rather than a thread: the window is only touched from there.
  g_timeout_add(fallback_ms, +[](gpointer self) -> gboolean {
    static_cast<MainWindow*>(self)->fallback_fired();
    return G_SOURCE_REMOVE;
  }, this);
}

void MainWindow::fallback_fired() {
  // Does nothing if the page has revealed the window or something else has already shown it.
  // revealed_ is not set here, so a late reveal by the page still counts as the first.
  if (revealed_.load()) return;
  AppWindow* w = window();
  if (!w || gtk_widget_get_visible(GTK_WIDGET(w->window))) return;
  std::fprintf(stderr, "[main] the page did not reveal the window; showing it\n");
  // Shown without taking the focus.
  gtk_window_set_focus_on_map(w->window, FALSE);
  gtk_widget_show(GTK_WIDGET(w->window));
  // Restored so that later showings take the focus as usual.
  gtk_window_set_focus_on_map(w->window, TRUE);
  first_shown();
}

void MainWindow::first_shown() {
  if (first_shown_) return;
  // Set before the callback runs, so a callback that shows the window again does not cause a
  // second call.
  first_shown_ = true;
  if (on_first_shown) on_first_shown();
}

void MainWindow::show() {
  AppWindow* w = window();
  if (!w) return;
  gtk_widget_show(GTK_WIDGET(w->window));
  gtk_window_deiconify(w->window);
  gtk_window_present(w->window);
  first_shown();
}

void MainWindow::show_and_focus() {
  AppWindow* w = window();
  if (!w) return;
  gtk_widget_show(GTK_WIDGET(w->window));
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window))) gdk_window_focus(gdk, GDK_CURRENT_TIME);
  first_shown();
}

namespace {

// A hidden view has drawn nothing yet: without this the window's first frames after mapping show
// the toolkit's light background, a flash in a dark theme.
void paint_background(AppWindow& w, const std::string& css_colour) {
  GdkRGBA rgba;
  // Text that is not a colour leaves both backgrounds unchanged.
  if (!gdk_rgba_parse(&rgba, css_colour.c_str())) return;
  // Forces an opaque colour: "rgba(10,20,30,0.5)" reaches the CSS as "rgb(10,20,30)".
  rgba.alpha = 1.0;
  webkit_web_view_set_background_color(w.view, &rgba);
  gchar* colour = gdk_rgba_to_string(&rgba);  // re-formatted: nothing of the page's text reaches the CSS
  std::string css = std::string("window { background-color: ") + colour + "; }";
  g_free(colour);
  GtkCssProvider* provider = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr))
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w.window)), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference once the provider is added, so this drops only the
  // local one; if the CSS did not load, it frees the provider.
  g_object_unref(provider);
}

}  // namespace

void MainWindow::reveal(const std::optional<std::string>& background) {
  // The exchange makes just one call the first, even when no window is found. Later calls still
  // show and focus the window but do not repaint it.
  bool first = !revealed_.exchange(true);
  AppWindow* w = window();
  if (!w) return;
  if (first && background && w->view && !gtk_widget_get_visible(GTK_WIDGET(w->window))) paint_background(*w, *background);
  if (first) std::fprintf(stderr, "[main] revealed by the page\n");
  gtk_widget_show(GTK_WIDGET(w->window));
  gtk_window_present(w->window);
  first_shown();
}

std::optional<std::string> MainWindow::toggle() {
  AppWindow* w = window();
  if (!w) return std::string("main window not found");
  // GTK counts a minimised window as visible, so toggling one hides it.
  if (gtk_widget_get_visible(GTK_WIDGET(w->window))) {
    request_hide();
  } else {
    gtk_widget_show(GTK_WIDGET(w->window));
    gtk_window_present(w->window);
  }
  return std::nullopt;
}

void MainWindow::request_hide() {
  AppWindow* w = window();
  if (!w) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
  bool fullscreen = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
  // Leaving full screen first means the window comes back as a normal window next time.
  if (fullscreen) gtk_window_unfullscreen(w->window);
  gtk_widget_hide(GTK_WIDGET(w->window));
}

void MainWindow::window_state_changed(bool fullscreen) {
  // The exchange stores the new state and returns the old one, so a repeated report stops here. It
  // also means the callback already sees the new value through last_fullscreen().
  if (last_fullscreen_.exchange(fullscreen) == fullscreen) return;
  push_window_state(fullscreen);
  if (on_fullscreen_changed) on_fullscreen_changed();
}

void MainWindow::push_window_state(bool fullscreen) {
  AppWindow* quick = shell_.find("quick-memo");
  // A quick-memo window that does not exist is reported as not visible.
  bool quick_visible = quick && gtk_widget_get_visible(GTK_WIDGET(quick->window));
  shell_.eval_in_first_party_windows(window_state_script(fullscreen, quick_visible));
}

// The handlers keep a reference to main, so it must live as long as they can be called.
void register_main_window_commands(Registry& reg, MainWindow& main) {
  reg.immediate("reveal_main_window", [&main](Call& c) {
    main.reveal(c.args.opt_text("background"));
    return Json(nullptr);
  });
  reg.immediate("toggle_main_window_visibility", [&main](Call&) {
    if (auto err = main.toggle()) throw CommandError(*err);
    return Json(nullptr);
  });
}

}  // namespace qv
