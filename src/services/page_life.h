#pragma once
// Tells the services when a window's page goes away (reload, navigation, window destroyed), so
// the requests and sockets it opened are closed instead of running on for nobody; and when a
// window first uses them, for per-window set-up.
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qv {

class WebShell;
struct AppWindow;

class PageLife {
 public:
  explicit PageLife(WebShell* shell);
  // Main thread. Starts watching the window's page (once per window).
  void watch(const std::string& label);
  // Main thread. Called with the window label.
  void on_gone(std::function<void(const std::string&)> fn) { listeners_.push_back(std::move(fn)); }
  // Main thread. Called once per window, when a service is first used from it.
  void on_first_use(std::function<void(AppWindow&)> fn) { first_use_.push_back(std::move(fn)); }
  void gone(const std::string& label);

 private:
  WebShell* shell_;
  std::set<std::string> watched_;
  std::vector<std::function<void(const std::string&)>> listeners_;
  std::vector<std::function<void(AppWindow&)>> first_use_;
};

}  // namespace qv
