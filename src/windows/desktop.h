#pragma once
// The GTK side of the windows concern: the main window's geometry, the quick-memo window and the
// note windows. Placement decisions live in geometry.h; this file reads monitors and windows into
// it and applies the answers.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "windows/geometry.h"

namespace qv {

class WebShell;
struct AppWindow;
class MainWindow;
class Registry;

namespace windows {

// Connected monitors in physical pixels (GTK3 reports points; multiplied by each monitor's scale).
std::vector<Monitor> list_monitors();
double window_scale(GtkWindow* w);
// The directory of the small settings files.
std::string local_data_dir();

// Part of the main window: its last position and size, kept across runs.
class MainWindowGeometry {
 public:
  static constexpr const char* kFileName = "main-window-geometry.json";
  void load();
  void apply(GtkWindow* w, double min_width, double min_height);
  // `size`: the inner size a configure event reports (the window's own record lags behind it).
  void remember(GtkWindow* w, std::optional<std::pair<int, int>> size = std::nullopt);
  // At exit: remember once more (when the window still exists) and write the file when dirty.
  void persist(GtkWindow* w);
  // Moves and resizes of `w` are remembered.
  void listen(GtkWindow* w);
  const GeometryState& state() const { return state_; }

 private:
  GeometryState state_;
};

// The small window that drops down under the tray point to jot a memo. Created hidden at start,
// hidden (never destroyed) when closed.
class QuickMemoWindow {
 public:
  static constexpr const char* kLabel = "quick-memo";
  static constexpr const char* kFileName = "quick-memo-position.json";
  QuickMemoWindow(WebShell& shell, MainWindow& main);

  // Creates the hidden window sharing the main view's web process; its page loads on `start_loading`.
  bool create();  // false when the window could not be made
  void start_loading();
  void load();
  void show();
  void toggle();
  void persist();
  // The close button: hide, keep the position, tell the pages.
  void close_requested();
  AppWindow* window() const;
  const QuickMemoPlacement& placement() const { return placement_; }

 private:
  void apply_before_show(AppWindow& w);
  void moved(AppWindow& w);

  WebShell& shell_;
  MainWindow& main_;
  QuickMemoPlacement placement_;
  bool loading_started_ = false;
  std::optional<IPoint> last_seen_;
};

struct NoteWindowInfo {
  std::string label;
  std::string title;
};

// Windows showing one memo each, at most one per memo, cascaded from the window that opened them.
class NoteWindows {
 public:
  static constexpr const char* kDefaultTitle = "笔记";
  explicit NoteWindows(WebShell& shell);
  // `open_note_window`, `close_note_window`, `list_note_windows`, `reveal_note_window`,
  // `update_note_window_title`.
  void register_commands(Registry& reg);
  // The user's close button (and the page's own close): the page unloads first, so text typed a
  // moment ago reaches its draft store.
  static bool close_requested(AppWindow& w);

 private:
  NoteWindowInfo open(const std::string& caller, const std::string& name);
  std::vector<NoteWindowInfo> list(const std::string& caller);
  void forget(const std::string& label);

  WebShell& shell_;
  std::mutex mu_;
  std::vector<NoteWindowInfo> registry_;
};

}  // namespace windows
}  // namespace qv
