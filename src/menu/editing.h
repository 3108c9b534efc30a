#pragma once
// The view's own editing commands behind the menus' edit entries (the bar's edit roles and the
// right-click menus' cut, copy and paste), so both run them the same way.
#include <webkit2/webkit2.h>

#include <string_view>
#include <utility>

namespace qv::menu {

// The WebKit command for an edit role ("undo", "redo", "cut", "copy", "paste", "select_all"), else nullptr.
inline const char* editing_command(std::string_view role) {
  static const std::pair<const char*, const char*> table[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO}, {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},   {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  for (const auto& [name, command] : table)
    if (role == name) return command;
  return nullptr;
}

}  // namespace qv::menu
