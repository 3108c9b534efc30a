#pragma once
// The menu bar a page asks for: a small tree decoded from the page's JSON, the default tree shown
// before any page has sent one, the delivery scopes of its actions and the plan the GTK side turns
// into widgets. Free of GTK so every rule is tested alone.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/json.h"

namespace qv::menu {

struct MenuNode {
  std::string id;
  std::string label;
  std::optional<std::string> role;
  std::optional<std::string> action;
  std::optional<std::string> scope;
  std::optional<std::string> accelerator;
  std::optional<bool> enabled;
  bool checked = false;
  std::vector<MenuNode> sub;

  // Builders of the default tree.
  static MenuNode make(std::string id, std::string label);
  MenuNode with_role(std::string r) &&;
  MenuNode with_action(std::string a) &&;
  MenuNode with_accel(std::string a) &&;
  MenuNode with_items(std::vector<MenuNode> items) &&;
};

struct AppMenuState {
  std::vector<MenuNode> menus;
  // A new default tree on every call.
  static AppMenuState default_state();
};

// Decodes the page's model. Throws std::runtime_error with the decoder's text on any fault; the
// text form also refuses a key given twice in one object.
AppMenuState decode_menu_state(const Json& j);
AppMenuState decode_menu_state_text(std::string_view text);

enum class Scope { Window = 0, App = 1, AppQuiet = 2 };

// The node's scope text, else the default rule: "editor." actions stay in their window.
Scope scope_of(std::string_view action, const std::optional<std::string>& scope_text = std::nullopt);
// Depth first, document order; a later node with the same action wins.
void collect_action_scopes(const std::vector<MenuNode>& nodes, std::map<std::string, Scope, std::less<>>& out);

// What the GTK side creates, after separator tidying and the roles this platform has no entry for.
struct PlanEntry {
  enum class Kind { Submenu, Separator, Role, Item, Check };
  Kind kind = Kind::Item;
  std::string native_id;                 // "menu:<action>", the node's id, or "menu-section:<id>"
  std::string label;
  bool enabled = true;
  std::string role;                      // Kind::Role
  std::optional<std::string> accel;      // GTK accelerator text, Item/Check only
  bool accel_shown_only = false;         // the key stays with the page; the item only shows it
  std::vector<PlanEntry> children;       // Kind::Submenu
};

// Roles with a GTK entry here; "services", "hide_others" and "show_all" have none on this platform.
bool is_rendered_role(std::string_view role);
bool is_known_role(std::string_view role);

std::vector<PlanEntry> plan_items(const std::vector<MenuNode>& nodes);
// The bar for a model: its own top level, or the default tree's when that is empty.
std::vector<PlanEntry> plan_bar(const AppMenuState& state);

}  // namespace qv::menu
