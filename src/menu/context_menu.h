#pragma once
// Right-click menus of the pages as GtkMenus: "plugin:menu|new" {entries} builds one and answers its
// handle, "plugin:menu|popup" {rid, x, y} shows it at that page point of the calling window and
// answers, once it closes, the chosen item's id or null, "plugin:resources|close" {rid} releases it.
// A window reaches only the menus it made; a closing window's menus go with it.
#include <cstdint>
#include <string>
#include <vector>

#include "menu/context_menu_model.h"
#include "registry/json.h"

typedef struct _GtkWidget GtkWidget;

namespace qv {
class WebShell;
class Registry;
}  // namespace qv

namespace qv::menu {

class ContextMenus {
 public:
  explicit ContextMenus(WebShell& shell);
  ~ContextMenus();

  void register_commands(Registry& reg);
  // Follows window destruction.
  void install();

  // Test builds: the menu on screen (null when none) with each item's label, state and place on the
  // screen, so a test can click it as a user does.
  Json describe_showing();

 private:
  WebShell& shell_;
  // Each GtkMenu is held by one reference here; a popup holds another while it shows.
  OwnedHandles<GtkWidget*> menus_;
};

}  // namespace qv::menu
