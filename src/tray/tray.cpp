/*
 * Puts up the tray icon and routes its menu to the hooks given by the caller. prepare_tray_icon
 * must run first: create_tray takes the path it returns and gives the indicator that file's
 * folder. Menu clicks, the middle click and test picks end in the same "activate" handler, which
 * calls the function stored on the item.
 */
#include "tray/tray.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <memory>

#include "tray/glyph.h"

namespace qv::tray {
namespace {

// Names both the PNG file and the icon the indicator looks for in its folder, so the two must stay
// the same.
constexpr const char* kIconName = "quorvale-tray";

struct Tray {
  TrayHooks hooks;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  // Keeps repeated disconnects down to one warning; a successful connection resets it.
  bool warned = false;
};

// The icon lives as long as the application.
Tray* the_tray = nullptr;

// Passes the_tray as signal data, so that must be set before the first item is added. `run` is a
// plain function pointer, so the lambdas given here cannot capture anything.
GtkWidget* add_item(GtkWidget* menu, const char* label, void (*run)(Tray*)) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_object_set_data(G_OBJECT(item), "qv-run", reinterpret_cast<gpointer>(run));
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                     auto run = reinterpret_cast<void (*)(Tray*)>(g_object_get_data(G_OBJECT(mi), "qv-run"));
                     run(static_cast<Tray*>(data));
                   }),
                   the_tray);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

}  // namespace

std::string prepare_tray_icon(const std::string& icon_dir, std::string& error) {
  // The result is not looked at: if the folder is missing, the PNG write below fails and reports
  // it.
  g_mkdir_with_parents(icon_dir.c_str(), 0700);
  std::string png = icon_dir + "/" + kIconName + ".png";
  if (!write_glyph_png(png, 88)) {
    error = "Failed to create tray template icon: cannot write " + png;
    return {};
  }
  return png;
}

std::string create_tray(const std::string& icon_path, TrayHooks hooks) {
  // A second call keeps the first icon and its hooks, drops the new hooks and answers as on
  // success.
  if (the_tray) return {};
  gchar* dir = g_path_get_dirname(icon_path.c_str());
  std::string icon_dir = dir;
  g_free(dir);

  the_tray = new Tray{std::move(hooks)};
  the_tray->menu = gtk_menu_new();
  GtkWidget* first = add_item(the_tray->menu, "快速笔记", [](Tray* t) { t->hooks.open_quick_memo_or_main(); });
  add_item(the_tray->menu, "新建笔记", [](Tray* t) { t->hooks.show_quick_memo(); });
  add_item(the_tray->menu, "打开应用", [](Tray* t) { t->hooks.show_main(); });
  add_item(the_tray->menu, "退出", [](Tray* t) { t->hooks.request_exit(); });
  // New GTK menu items start hidden, so they must be shown explicitly.
  gtk_widget_show_all(the_tray->menu);

  the_tray->indicator = app_indicator_new_with_path("main", kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                   icon_dir.c_str());
  if (!the_tray->indicator) return "the tray icon could not be created";
  app_indicator_set_title(the_tray->indicator, "quorvale");
  app_indicator_set_menu(the_tray->indicator, GTK_MENU(the_tray->menu));
  // The middle click does what a left click does elsewhere.
  app_indicator_set_secondary_activate_target(the_tray->indicator, first);
  g_signal_connect(the_tray->indicator, "connection-changed", G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
                     auto* t = static_cast<Tray*>(data);
                     if (connected) {
                       std::fprintf(stderr, "[tray] icon shown by the tray host\n");
                       t->warned = false;
                     } else if (!t->warned) {
                       t->warned = true;
                       std::fprintf(stderr, "[warn] no tray host answered; the tray icon is not shown this run\n");
                     }
                   }),
                   the_tray);
  // An indicator starts passive and unseen. It is made active last, once its menu and the
  // connection handler are in place.
  app_indicator_set_status(the_tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

bool activate_tray_item(const std::string& label) {
  if (!the_tray) return false;
  bool done = false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(the_tray->menu));
  // Stops at the first item whose label matches and activates it as a click would. The list is
  // ours to free, but the items stay the menu's.
  for (GList* l = children; l && !done; l = l->next) {
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
    if (text && label == text) {
      gtk_menu_item_activate(GTK_MENU_ITEM(l->data));
      done = true;
    }
  }
  g_list_free(children);
  return done;
}

}  // namespace qv::tray
