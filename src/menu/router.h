#pragma once
// Where a picked menu entry goes: the shell's own actions, or a "menu-action" event for one page.
// Pure decisions here; src/menu/menu_bar.cpp carries them out on the windows.
#include <optional>
#include <string>
#include <string_view>

#include "menu/model.h"

namespace qv::menu {

// The action of a native id "menu:<action>", when it is made only of a-z, 0-9, "-" and "." (which
// keeps it safe inside the delivery script); nothing for every other id.
std::optional<std::string> action_of_native_id(std::string_view native_id);

// "exit-app", "help-docs", "new-quick-memo", "toggle-fullscreen", "toggle-quick-memo-window".
bool is_native_menu_action(std::string_view action);

// The page event for an action that passed `action_of_native_id`.
std::string delivery_script(std::string_view action);

struct Delivery {
  std::optional<std::string> window;  // the label to evaluate the script in; none: dropped
  bool show_first = false;            // show, un-minimise and focus it before
  std::string warning;                // the line printed when the action is dropped
};

// `focused`: the label of the window that last gained focus; `main_exists`: whether "main" does.
Delivery route(std::string_view action, Scope scope, const std::optional<std::string>& focused, bool main_exists);

// The window whose fullscreen "toggle-fullscreen" flips: the focused first-party window when it
// exists, else "main" when it exists.
std::optional<std::string> fullscreen_target(const std::optional<std::string>& focused, bool focused_exists, bool main_exists);

}  // namespace qv::menu
