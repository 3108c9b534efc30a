#pragma once
// The main window: created hidden, revealed by its page (or by the 5-second fallback), hidden
// instead of closed, never smaller than 900 by 800.
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "config/app_config.h"

namespace qv {

class WebShell;
struct AppWindow;
class Registry;

class MainWindow {
 public:
  MainWindow(WebShell& shell, WindowConfig config);

  // Creates the hidden window (the configuration's one declared window).
  void create();
  // Setup-step part: listeners and the reveal fallback.
  void finish_setup(unsigned fallback_ms = 5000);

  AppWindow* window() const;
  // Show, unminimise, focus.
  void show();
  // Show and focus, leaving a minimised window as it is (a link from another program).
  void show_and_focus();
  // The page has painted: remember it, show and focus. `background` (a CSS colour, optional) is the
  // page's own background, painted by the window until the view has drawn its first frame.
  void reveal(const std::optional<std::string>& background = std::nullopt);
  // Hidden -> shown and focused; visible -> hidden. Error text on failure.
  std::optional<std::string> toggle();
  // Hides the window, leaving full screen first when needed.
  void request_hide();
  // Sends the window state to every first-party page.
  void push_window_state(bool fullscreen);

  bool revealed() const { return revealed_.load(); }
  bool last_fullscreen() const { return last_fullscreen_.load(); }

  // Called after the fullscreen state changed (the menu concern rebuilds its bar here).
  std::function<void()> on_fullscreen_changed;
  // Called once, when the window is first shown (by its page or by the fallback).
  std::function<void()> on_first_shown;

 private:
  void fallback_fired();
  void window_state_changed(bool fullscreen);

  WebShell& shell_;
  WindowConfig config_;
  std::atomic<bool> revealed_{false};
  std::atomic<bool> last_fullscreen_{false};
  bool first_shown_ = false;
  void first_shown();
};

// `reveal_main_window`, `toggle_main_window_visibility`.
void register_main_window_commands(Registry& reg, MainWindow& main);

// The page-event script that carries the window state.
std::string window_state_script(bool fullscreen, bool quick_memo);

}  // namespace qv
