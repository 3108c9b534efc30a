#pragma once
// The tray icon (an AppIndicator / StatusNotifierItem) and its menu. There is no left click on this
// platform, so the left click's action is the menu's first item and the middle click.
#include <functional>
#include <string>

namespace qv::tray {

struct TrayHooks {
  std::function<void()> open_quick_memo_or_main;
  std::function<void()> show_quick_memo;
  std::function<void()> show_main;
  std::function<void()> request_exit;
};

// Writes the glyph into `icon_dir`; answers the icon file's path, or "" with `error` set.
std::string prepare_tray_icon(const std::string& icon_dir, std::string& error);

// Puts the icon made by `prepare_tray_icon` up. Without a tray host the app goes on; one line says
// so. Answers an error text when the icon could not be created at all.
std::string create_tray(const std::string& icon_path, TrayHooks hooks);

// Test builds: picks the tray menu's item with this label (false when there is none).
bool activate_tray_item(const std::string& label);

}  // namespace qv::tray
