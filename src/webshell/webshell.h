#pragma once
// Our window and web-view layer over GTK3 + WebKitGTK: one web context for every window, the
// app:// scheme, the bridge in first-party windows, events to pages and the navigation rules.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.h"
#include "config/app_config.h"
#include "registry/json.h"
#include "webshell/labels.h"

namespace qv {

class Registry;


struct AppWindow {
  std::string label;
  GtkWindow* window = nullptr;
  GtkBox* box = nullptr;  // vertical: a slot for the menu bar on top, the web view below
  GtkOverlay* overlay = nullptr;  // holds the web view; embedded outside views lie over it
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  bool first_party = false;
  class WebShell* shell = nullptr;
  gint64 last_crash_us = 0;  // monotonic time of the last web-process crash
  std::string page;          // address under the app origin, loaded by `WebShell::load`
  bool loaded = false;
  bool closing = false;      // the page was asked to unload; the next close request destroys
};

struct CreateOptions {
  // Shares this view's web process (first-party windows only).
  WebKitWebView* related = nullptr;
  // Leave the page unloaded until `WebShell::load`.
  bool defer_load = false;
  // Without a compositing surface of its own, a page of text costs about half the memory (software GL
  // keeps a surface and its buffers per composited page); pages with animations keep it.
  bool composited = true;
};

// A web view for another site's pages (sign-in providers): no bridge, never the app origin, no new
// windows, downloads or permissions, a web process of its own.
struct OutsideViewOptions {
  // Asked for every navigation the view is about to start, redirects included; true cancels it.
  std::function<bool(const std::string& uri)> on_navigate;
  // Run in the top frame at the start of every load.
  std::string start_script;
};

// A window of our own on another site's page that shares the app's persistent web data (cookies and
// storage of the user's sign-ins): no bridge, never the app origin, no new windows, downloads or
// permissions. Never a first-party label.
struct OutsideWindowConfig {
  std::string label;
  std::string title;
  std::string url;
  std::string user_agent;
  int width = 800;
  int height = 600;
  // Drawn but never on screen (a GtkOffscreenWindow): the page counts as visible, so it is not
  // throttled the way a hidden view is.
  bool offscreen = false;
};

class WebShell {
 public:
  WebShell(const AppConfig& config, Registry& registry, std::unique_ptr<AssetSource> assets);
  ~WebShell();

  // Creates the window and its view and starts loading `config.page` from the app origin.
  // Shown only when `config.visible`.
  AppWindow* create_window(const WindowConfig& config, CreateOptions options = {});
  // An outside view, not yet in any widget; the caller owns the floating reference.
  WebKitWebView* create_outside_view(OutsideViewOptions options);
  // Registered under its label like any window; nullptr with `error` set when it cannot be made.
  AppWindow* create_outside_window(const OutsideWindowConfig& config, std::string* error);
  // Starts loading the window's page once.
  void load(AppWindow& w);
  AppWindow* find(std::string_view label);
  std::vector<AppWindow*> windows();
  // Runs `fn` after `ms` on the main loop if the same window is still there then.
  void later(AppWindow& w, guint ms, std::function<void(AppWindow&)> fn);
  // The close button's road without the window manager: `on_close_request`, else destroy, on the next
  // turn of the loop. Unlike gtk_window_close it also closes a window never shown.
  void request_close(AppWindow& w);
  // Label of the window that last gained focus, first-party or not (none before any focus).
  std::optional<std::string> focused_label() const;
  // Whether any of our windows with a web view (of every kind, shown or hidden) is the active one.
  // Kept on the main thread from each window's "is-active", so any thread may ask.
  bool any_window_active() const;

  // Native -> page event ("qv-native-event"); `target` is a window label or "*" for every
  // first-party window. Pages off the app origin never receive anything.
  void emit(std::string_view target, const std::string& event, const Json& payload);
  // Evaluates a script in one first-party window showing the app origin (false otherwise).
  bool eval(AppWindow& w, const std::string& script);
  void eval_in_first_party_windows(const std::string& script);

  // Turns on camera and microphone for the window's page (first-party views only are granted).
  void enable_media_devices(AppWindow& w);

  // Hooks for the window concerns. `on_close_request` returns true to keep the window (e.g. hide).
  std::function<bool(AppWindow&)> on_close_request;
  std::vector<std::function<void(AppWindow&)>> on_focus;
  std::vector<std::function<void(AppWindow&)>> on_destroy;
  std::vector<std::function<void(AppWindow&)>> on_create;

  WebKitWebContext* context() const { return context_; }
  const AppConfig& config() const { return config_; }
  // Driven by WebDriver (the views are controlled by automation; only the test build can be).
#ifdef QV_TEST_BUILD
  bool automated() const { return automation_; }
#else
  bool automated() const { return false; }
#endif
  const AssetServer& assets() const { return assets_; }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer window);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer window);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer window);
  void handle_bridge_message(AppWindow& w, JSCValue* value, WebKitScriptMessageReply* reply);
  WebKitWebView* new_view(AppWindow& w, const CreateOptions& options);
  void destroyed(AppWindow* w);
  static void connect_lifecycle(AppWindow& w);

  const AppConfig& config_;
  Registry& registry_;
  AssetServer assets_;
  WebKitWebContext* context_ = nullptr;
  std::string bridge_secret_;
  mutable std::mutex focus_mu_;
  std::optional<std::string> focused_label_;
  std::set<const AppWindow*> active_windows_;
  std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> windows_;
#ifdef QV_TEST_BUILD
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  bool automation_ = false;
  bool main_view_handed_out_ = false;
#endif
};

// Opens http, https, mailto and tel addresses with the system's handler; anything else is refused.
bool open_with_system(const std::string& uri);

}  // namespace qv
