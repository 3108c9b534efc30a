/*
 * Decides where a picked entry goes without touching a window. A native id is first reduced to its
 * action, and route then combines the action's scope with the focused window and the existence of
 * main to give a target or a warning.
 */
#include "menu/router.h"

#include "webshell/labels.h"

namespace qv::menu {

// "menu:find-notes" gives "find-notes", while "menu:", "menu-section:edit" and an action with a
// capital or a quote give nothing.
std::optional<std::string> action_of_native_id(std::string_view id) {
  constexpr std::string_view prefix = "menu:";
  if (!id.starts_with(prefix)) return std::nullopt;
  std::string_view action = id.substr(prefix.size());
  if (action.empty()) return std::nullopt;
  for (char c : action)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return std::nullopt;
  return std::string(action);
}

bool is_native_menu_action(std::string_view a) {
  return a == "exit-app" || a == "help-docs" || a == "new-quick-memo" || a == "toggle-fullscreen" ||
         a == "toggle-quick-memo-window";
}

// The action is pasted in unescaped, so a quote in it would end the script's string early.
std::string delivery_script(std::string_view action) {
  return "window.dispatchEvent(new CustomEvent('menu-action', { detail: { action: '" + std::string(action) + "' } }))";
}

Delivery route(std::string_view action, Scope scope, const std::optional<std::string>& focused, bool main_exists) {
  Delivery d;
  if (scope == Scope::Window) {
    if (focused && is_first_party_label(*focused)) d.window = *focused;
    else if (main_exists) d.window = "main";
    else d.warning = "[menu] 动作 " + std::string(action) + " 没有可落的第一方窗口（主窗已销毁），已忽略";
    return d;
  }
  if (!main_exists) {
    d.warning = "[menu] 动作 " + std::string(action) + " 需要主窗，主窗已销毁，已忽略";
    return d;
  }
  d.window = "main";
  // App and AppQuiet both go to main; only App brings it forward first.
  d.show_first = scope == Scope::App;
  return d;
}

std::optional<std::string> fullscreen_target(const std::optional<std::string>& focused, bool focused_exists, bool main_exists) {
  if (focused && is_first_party_label(*focused) && focused_exists) return *focused;
  if (main_exists) return std::string("main");
  return std::nullopt;
}

}  // namespace qv::menu
