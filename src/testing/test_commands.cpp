// Commands that exist only in test builds, for the end-to-end and smoke tests.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "registry/registry.h"
#include "share/share.h"
#include "webshell/webshell.h"

namespace qv {

void register_test_commands(Registry& reg, WebShell& shell) {
  // A slow task: proves that tasks never hold up immediate commands.
  reg.task("qv_test_sleep", [](Call& c) {
    auto ms = c.args.u64("ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Json(ms);
  });
  reg.immediate("qv_test_report", [](Call& c) {
    std::string line = c.args.text("line");
    std::fprintf(stderr, "[test] %s\n", line.c_str());
    return Json(nullptr);
  });
  // The user's close button, as the window manager would send it.
  reg.immediate("qv_test_close_window", [&shell](Call& c) {
    std::string label = c.args.text("label");
    AppWindow* w = shell.find(label);
    if (!w) throw CommandError("no window " + debug_quoted(label));
    gtk_window_close(w->window);
    return Json(nullptr);
  });
  reg.immediate("qv_test_window_state", [&shell](Call& c) {
    std::string label = c.args.text("label");
    AppWindow* w = shell.find(label);
    Json j = Json::object();
    j["exists"] = w != nullptr;
    j["visible"] = w && gtk_widget_get_visible(GTK_WIDGET(w->window));
    int width = 0, height = 0;
    if (w) gtk_window_get_size(w->window, &width, &height);
    j["width"] = width;
    j["height"] = height;
    return j;
  });
  reg.immediate("qv_test_emit", [&shell](Call& c) {
    std::string target = c.args.text("target");
    std::string event = c.args.text("event");
    Json payload = c.args.value("payload");
    shell.emit(target, event, payload);
    return Json(nullptr);
  });
  // A hidden first-party window on the app's page, for tests that need a second page.
  reg.immediate("qv_test_open_window", [&shell](Call& c) {
    std::string label = c.args.text("label");
    if (!is_first_party_label(label) || shell.find(label)) throw CommandError("cannot open " + debug_quoted(label));
    WindowConfig cfg;
    cfg.label = label;
    cfg.page = "index.html";
    cfg.title = label;
    cfg.width = 400;
    cfg.height = 300;
    cfg.visible = false;
    shell.create_window(cfg);
    return Json(nullptr);
  });
  // The share popover, which WebDriver cannot reach: what it shows, and a pick of one item.
  reg.immediate("qv_test_share_popover", [](Call&) { return share::open_popover_state(); });
  reg.immediate("qv_test_share_pick", [](Call& c) { return Json(share::activate_item(c.args.text("label"))); });
  // Where main's web view and the embedded sign-in view lie in main's top-level window, in pixels (the
  // embedded view is no X window of its own, so a test finds it in a capture of main through this).
  reg.immediate("qv_test_embed_geometry", [&shell](Call&) {
    AppWindow* main = shell.find("main");
    if (!main || !main->overlay) throw CommandError("no main window");
    GtkWidget* top = GTK_WIDGET(main->window);
    auto rect = [top](GtkWidget* w) {
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y);
      Json j = Json::object();
      j["x"] = x;
      j["y"] = y;
      j["width"] = gtk_widget_get_allocated_width(w);
      j["height"] = gtk_widget_get_allocated_height(w);
      return j;
    };
    Json out = Json::object();
    out["view"] = rect(GTK_WIDGET(main->view));
    out["embed"] = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(main->overlay));
    for (GList* l = children; l; l = l->next) {
      auto* w = GTK_WIDGET(l->data);
      if (g_strcmp0(gtk_widget_get_name(w), "wechat-login-embed") == 0 && gtk_widget_get_mapped(w)) out["embed"] = rect(w);
    }
    g_list_free(children);
    return out;
  });
  reg.immediate("qv_test_exit", [](Call& c) {
    auto code = c.args.u32("code");
    std::fflush(stderr);
    std::_Exit(static_cast<int>(code));
    return Json(nullptr);
  });
}

}  // namespace qv
