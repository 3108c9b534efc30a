#pragma once
// The menu bars: main and every note window carry a GtkMenuBar built from their own page's model,
// else main's, else the default; the quick-memo window and outside pages have none. Picks run
// the shell's own actions or reach a page as "menu-action".
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "menu/model.h"
#include "registry/json.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace qv {
class WebShell;
class Registry;
struct AppWindow;
}  // namespace qv

namespace qv::menu {

struct MenuHooks {
  std::function<void(int code)> request_exit;  // through the quit handshake
  std::function<void()> show_quick_memo;
  std::function<void()> toggle_quick_memo;
  std::function<void()> show_main;  // show, un-minimise, focus
  std::function<void()> hide_app;   // the "hide" role
  std::string help_url;
};

class MenuBars {
 public:
  MenuBars(WebShell& shell, MenuHooks hooks);
  ~MenuBars();

  // `sync_app_menu`; test builds add a way to read and pick entries.
  void register_commands(Registry& reg);
  // Follows window creation and destruction; gives the existing windows their bars.
  void install();
  // Rebuilds the bar of the window with this label (main's fullscreen change calls it for "main").
  void rebuild(const std::string& label);
  // A picked entry with this native id, in the window `owner`.
  void clicked(const std::string& native_id, const std::string& owner);

  // Test builds: the bar as JSON, and picking an entry by its path of labels.
  Json describe(const std::string& label);
  bool activate(const std::string& label, const std::vector<std::string>& path);

 private:
  struct Bar {
    GtkWidget* widget = nullptr;
    GtkAccelGroup* accel = nullptr;
  };
  static bool carries_bar(const std::string& label);
  void sync(const std::string& label, AppMenuState state);
  void run_role(const std::string& role, const std::string& owner);
  void run_native(const std::string& action, const std::string& owner);
  void dispatch(const std::string& action, const std::string& owner);
  void drop_bar(const std::string& label);

  WebShell& shell_;
  MenuHooks hooks_;
  std::mutex states_mu_;
  std::map<std::string, AppMenuState, std::less<>> states_;
  std::mutex scopes_mu_;
  std::map<std::string, Scope, std::less<>> scopes_;
  std::map<std::string, Bar, std::less<>> bars_;
};

// The icon of the About dialog: drawn once, 512 by 512 pixels.
GtkWidget* about_dialog();

}  // namespace qv::menu
