/*
 * Creates the GTK windows that hold WebKit views and stands between their pages and the rest of
 * the program. First-party windows load from the app scheme, which on_scheme_request answers from
 * the asset source, and call the registry through the bridge script; answers come back through a
 * Responder on the main thread. Outside windows and views get no bridge and are restricted by
 * lock_down_outside_view. windows_ owns the AppWindow objects while signal handlers hold raw
 * pointers to them, so destroyed() removes an entry when GTK destroys its window, and delayed work
 * goes through later(), which looks the window up again.
 */
#include "webshell/webshell.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "config/paths.h"
#include "registry/registry.h"
#include "webshell/bridge_script.h"
#include "webshell/main_thread.h"

namespace qv {

namespace {
// The bridge script looks this name up under messageHandlers, and new_view registers it and
// connects to it, so the three uses must agree.
constexpr const char* kHandlerName = "qvBridge";

std::string random_secret() {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", g_random_int());
    s += buf;
  }
  return s;
}

// Returns the text before the first colon in ASCII lower case, so "HTTPS:" gives "https", and an
// empty string when there is no colon. The callers compare with lower-case literals, while schemes
// are case-insensitive.
std::string uri_scheme(const std::string& uri) {
  size_t colon = uri.find(':');
  if (colon == std::string::npos) return {};
  std::string s = uri.substr(0, colon);
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

// Looks at the view's address at the moment of the call. A view that has loaded nothing has a null
// address and counts as not on the app origin.
bool view_on_app_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && is_app_origin_uri(uri);
}

}  // namespace

// Gives an address to the desktop's default program if its scheme is http, https, mailto or tel.
// Another scheme, such as file, or a text without a scheme gets a warning and false; that warning
// names the scheme and leaves out the address.
bool open_with_system(const std::string& uri) {
  std::string scheme = uri_scheme(uri);
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") {
    std::fprintf(stderr, "[warn] refused to open a %s: address with the system\n", scheme.empty() ? "schemeless" : scheme.c_str());
    return false;
  }
#ifdef QV_TEST_BUILD
  // Test runs never start a browser or mail program; they read this line instead.
  std::fprintf(stderr, "[test] open with the system: %s\n", uri.c_str());
  return true;
#endif
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    std::fprintf(stderr, "[warn] could not open an address with the system: %s\n", err ? err->message : "unknown error");
    g_clear_error(&err);
    return false;
  }
  return true;
}

// Sets up the persistent web context that first-party and outside windows share; views from
// create_outside_view get one of their own. The scheme handler and the signal handlers receive
// this as a raw pointer, so the shell must stay alive and in place while the context can still
// call them.
WebShell::WebShell(const AppConfig& config, Registry& registry, std::unique_ptr<AssetSource> assets)
    : config_(config), registry_(registry), assets_(std::move(assets), config.csp), bridge_secret_(random_secret()) {
  std::string data = paths::data_dir(), cache = paths::cache_dir();
  paths::ensure_dir(data);
  paths::ensure_dir(cache);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (data + "/webkit").c_str(), "base-cache-directory", (cache + "/webkit").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context_, kAppScheme, &WebShell::on_scheme_request, this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_);
  // WebKit has no rules for a custom scheme by itself. Registered as secure, its loads do not
  // count as mixed content; registered as CORS-enabled, it can be the target of CORS requests.
  webkit_security_manager_register_uri_scheme_as_secure(sm, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kAppScheme);
  // Outside pages share this context (the capture and its sign-in window): nothing they start is downloaded.
  g_signal_connect(context_, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                     // The view is null for a download that belongs to no view. Then no window
                     // matches and the download is cancelled, as it is for an outside window's
                     // view.
                     WebKitWebView* view = webkit_download_get_web_view(download);
                     for (AppWindow* w : static_cast<WebShell*>(self)->windows())
                       if (w->view == view && w->first_party) return;
                     webkit_download_cancel(download);
                   }),
                   this);
#ifdef QV_TEST_BUILD
  // Debian's WebKitWebDriver launches this binary with WEBKIT_INSPECTOR_SERVER set.
  automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  webkit_web_context_set_automation_allowed(context_, TRUE);
  g_signal_connect(context_, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "quorvale");
                     webkit_application_info_set_version(info, 1, 7, 6);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view", G_CALLBACK(&WebShell::on_automation_create_view), self);
                   }),
                   this);
#endif
}

WebShell::~WebShell() {
  if (context_) g_object_unref(context_);
}

#ifdef QV_TEST_BUILD
// Answers the driver's request for a browsing context. If the main window does not exist yet, the
// flag stays unset, so a later call can still hand it out. The generated labels, such as
// note-window-automation-1, pass is_first_party_label, which gives these windows the bridge too.
WebKitWebView* WebShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<WebShell*>(self);
  // The driver's first browsing context is the main window; later ones get note windows.
  if (!shell->main_view_handed_out_) {
    if (AppWindow* main = shell->find("main")) {
      shell->main_view_handed_out_ = true;
      return main->view;
    }
  }
  // Static, so a number is not used again after its window closes. The dereference below relies on
  // a fresh label, because create_window answers null for one in use.
  static int n = 0;
  WindowConfig wc;
  wc.label = "note-window-automation-" + std::to_string(++n);
  wc.page = "index.html";
  wc.title = "quorvale";
  wc.width = 900;
  wc.height = 800;
  wc.visible = true;
  return shell->create_window(wc)->view;
}
#endif

// Serves a request for an app address from the asset source. Content goes out if the requesting
// view belongs to a first-party window in the table and the host is the app's. Anything else gets
// a permission error, because outside windows share this context and their requests arrive here
// too.
void WebShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<WebShell*>(self_ptr);
  WebKitWebView* requester = webkit_uri_scheme_request_get_web_view(request);
  bool first_party = false;
  for (auto& [label, w] : self->windows_)
    if (w->view == requester) first_party = w->first_party;
  // The flag leaves percent escapes in the path as they are, so %2F reaches serve() undecoded. An
  // address that does not parse gives null, which makes host_ok false.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  bool host_ok = uri && g_strcmp0(g_uri_get_host(uri), kAppHost) == 0;
  // g_uri_get_path points into uri, so the path is copied before the unref below.
  std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  if (!first_party || !host_ok) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not served to this page");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  AssetResponse r = self->assets_.serve(path);
  gsize size = r.body.size();
  // The stream gets its own copy of the body, because WebKit may read it after this function has
  // returned and r is gone.
  GBytes* bytes = g_bytes_new_take(g_memdup2(r.body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, r.status, r.status == 200 ? "OK" : "Not Found");
  // The content type is set without parameters: "text/html; charset=utf-8" is cut to "text/html".
  // Without a semicolon find gives npos and substr keeps the whole text. The full value goes into
  // the header below.
  std::string mime = r.mime.substr(0, r.mime.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", r.mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", r.csp.c_str());
  // A file under /assets/ may be kept for 31536000 seconds, which is 365 days, without asking
  // again, so changed content there needs a new name. Other paths and failed lookups are checked
  // again before reuse.
  soup_message_headers_append(headers, "Cache-Control",
                              path.starts_with("/assets/") && r.status == 200 ? "public, max-age=31536000, immutable" : "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Builds the view for create_window. The scripts and the message handler go into the content
// manager before the view exists, so they are in place for the first page. w.label and
// w.first_party must be set before the call, as they decide whether the bridge is added and which
// label it carries. The handlers keep &w, so w must not move.
WebKitWebView* WebShell::new_view(AppWindow& w, const CreateOptions& options) {
  WebKitWebView* related = options.related;
  w.ucm = webkit_user_content_manager_new();
  if (w.first_party) {
    std::string js = bridge_script(kHandlerName, bridge_secret_, w.label);
    WebKitUserScript* script = webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.ucm, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(w.ucm, kHandlerName, nullptr);
    // The part after the double colon limits the signal to messages for this handler name.
    g_signal_connect(w.ucm, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                     G_CALLBACK(&WebShell::on_bridge_message), &w);
#ifdef QV_TEST_BUILD
    // Test builds tell the page so before its scripts run: the page installs its test probes then,
    // and release builds (without this script) never ask. Test runs may also point the front end at
    // their own server and font host (the front end accepts loopback addresses only).
    std::string set = "Object.defineProperty(window, \"__QV_TEST_BUILD__\", { value: true, writable: false, configurable: false });";
    // An unset or empty variable defines no global, so the page can tell it from a set one. The
    // value is written as a JSON literal, which keeps quotes in it inside the string.
    for (const auto& [env, global] : {std::pair{"QV_TEST_API_BASE", "__QV_TEST_API_BASE__"}, std::pair{"QV_TEST_FONT_HOST", "__QV_TEST_FONT_HOST__"},
                                     std::pair{"QV_TEST_SIGNIN_ORIGINS", "__QV_TEST_SIGNIN_ORIGINS__"}})
      if (const char* value = std::getenv(env); value && *value)
        set += std::string("Object.defineProperty(window, \"") + global + "\", { value: " + to_text(Json(std::string(value))) +
               ", writable: false, configurable: false });";
    WebKitUserScript* s = webkit_user_script_new(set.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.ucm, s);
    webkit_user_script_unref(s);
#endif
  }
  // The property can be set only while the view is being constructed, so both forms of
  // g_object_new below pass it.
  gboolean automation = FALSE;
#ifdef QV_TEST_BUILD
  automation = automation_;
#endif
  // A related view joins the other view's web process: one process for every first-party window
  // instead of one each. Pages of other origins never share it.
  if (!w.first_party) related = nullptr;
  // A related view works in the web context of the view it is related to, so the first form names
  // no context.
  auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                      w.ucm, "is-controlled-by-automation", automation, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                                      w.ucm, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(w.ucm);  // the view holds it
  WebKitSettings* s = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(s, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  // A related view has settings of its own, so this touches no other window.
  if (!options.composited) webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef QV_TEST_BUILD
  webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
  webkit_settings_set_enable_mock_capture_devices(s, TRUE);
#endif
  g_signal_connect(view, "decide-policy", G_CALLBACK(&WebShell::on_decide_policy), &w);
  g_signal_connect(view, "permission-request", G_CALLBACK(&WebShell::on_permission_request), &w);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* win = static_cast<AppWindow*>(data);
                     // window.close() from the page, or the end of an unload we asked for: like the close button.
                     win->shell->request_close(*win);
                   }),
                   &w);
  // TRUE tells WebKit that the failure has been dealt with, so the page in view stays; FALSE
  // leaves WebKit to show its own error page.
  g_signal_connect(view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) -> gboolean {
                     auto* win = static_cast<AppWindow*>(data);
                     // A first-party view shows no error page of an outside address: it stays on its page.
                     return win->first_party && uri && !is_app_origin_uri(uri);
                   }),
                   &w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer data) {
                     auto* win = static_cast<AppWindow*>(data);
                     // Reload once per crash, but not in a loop when the page keeps crashing at once.
                     gint64 now = g_get_monotonic_time();
                     // Compares microseconds of monotonic time, which a change of the system clock
                     // does not disturb. A crash 4 seconds after the last one is not followed by a
                     // reload, one 30 seconds after it is. The time is stored in both cases, so
                     // the span runs from the latest crash.
                     bool again = now - win->last_crash_us < 10 * G_USEC_PER_SEC;
                     win->last_crash_us = now;
                     std::fprintf(stderr, "[warn] the page of window \"%s\" ended unexpectedly%s\n", win->label.c_str(),
                                  again ? " again; not reloading" : "; reloading");
                     if (!again) webkit_web_view_reload(v);
                   }),
                   &w);
  return view;
}

namespace {
// Keeps the caller's options with the view as GObject data, so on_navigate lives as long as the
// view whose signals call it.
struct OutsideView {
  OutsideViewOptions options;
};

// Tells whether an address may load where outside pages are shown. The app origin is refused
// first, whatever its scheme; after that the scheme decides, so an https address passes while a
// file address, or a text without a colon, does not.
bool loads_in_outside_view(const std::string& uri) {
  if (is_app_origin_uri(uri)) return false;
  std::string scheme = uri_scheme(uri);
  return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob";
}

// What every view of another site's pages gets: no script-opened windows, no developer tools, nothing
// downloaded, no permission granted, no navigation to the app origin or to local schemes.
void lock_down_outside_view(WebKitWebView* view, OutsideViewOptions options) {
  WebKitSettings* s = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  auto* state = new OutsideView{std::move(options)};
  // From here the view owns state and frees it when the view is finalized. The decide-policy
  // handler below uses the same pointer without owning it.
  g_object_set_data_full(G_OBJECT(view), "qv-outside", state, +[](gpointer p) { delete static_cast<OutsideView*>(p); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                                          gpointer data) -> gboolean {
                     auto* st = static_cast<OutsideView*>(data);
                     // A response decision is of another class than a navigation decision, so it
                     // has to be settled before the cast below.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                       // Nothing is downloaded: a response the view cannot show is dropped.
                       if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                       }
                       return FALSE;
                     }
                     auto* nd = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nd);
                     std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     // The tests run from left to right, so on_navigate sees neither new-window
                     // requests nor addresses that were refused already. It answers true to stop
                     // the navigation. Navigations of frames inside the page come through here as
                     // well, so the hook must be ready for addresses that are not the page's own.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !loads_in_outside_view(uri) ||
                         (st->options.on_navigate && st->options.on_navigate(uri))) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   state);
  g_signal_connect(view, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);
  // The policy handler above already ignores new-window actions; a null widget here makes
  // window.open() come to nothing as well.
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
}
}  // namespace

// Makes a view for outside pages that stands apart from the shell's table: find() and windows() do
// not know it, and loading an address is left to the caller. The widget comes back with a floating
// reference, which the container it is put into takes over.
WebKitWebView* WebShell::create_outside_view(OutsideViewOptions options) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (!options.start_script.empty()) {
    WebKitUserScript* script = webkit_user_script_new(options.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  // Its own web context too: no cookies, storage or process shared with the app's pages.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  // The view holds references of its own to the context and the content manager, so the local ones
  // can go.
  g_object_unref(ctx);
  g_object_unref(ucm);
  lock_down_outside_view(view, std::move(options));
  return view;
}

// Every window asks the shell before closing and leaves the shell's table when destroyed.
void WebShell::connect_lifecycle(AppWindow& w) {
  // TRUE from the hook keeps the window open. FALSE, which is also the answer when no hook is set,
  // lets GTK go on to destroy the window, and that raises the destroy signal below.
  g_signal_connect(w.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<AppWindow*>(data);
                     return win->shell->on_close_request && win->shell->on_close_request(*win);
                   }),
                   &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<AppWindow*>(data);
                     // This call can free the AppWindow, so win must not be used after it.
                     win->shell->destroyed(win);
                   }),
                   &w);
}

// Opens a window for another site's page, on screen or offscreen, and enters it in the table. A
// first-party label, a label in use or an address that outside views do not load gives null, with
// the reason in error when the caller passed one. These checks come before anything is created, so
// a refusal has nothing to undo.
AppWindow* WebShell::create_outside_window(const OutsideWindowConfig& cfg, std::string* error) {
  auto fail = [error](std::string text) -> AppWindow* {
    if (error) *error = std::move(text);
    return nullptr;
  };
  // create_window grants the bridge by label alone, and events are addressed by label, so an
  // outside page must not stand under a first-party one.
  if (is_first_party_label(cfg.label)) return fail("the label " + cfg.label + " belongs to the app's own windows");
  if (find(cfg.label)) return fail("a window labelled " + cfg.label + " already exists");
  if (!loads_in_outside_view(cfg.url)) return fail("the address cannot be shown in an outside window");
  auto owned = std::make_unique<AppWindow>();
  AppWindow& w = *owned;
  w.label = cfg.label;
  w.first_party = false;
  w.shell = this;
  w.window = cfg.offscreen ? GTK_WINDOW(gtk_offscreen_window_new()) : GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w.window, cfg.title.c_str());
  gtk_window_set_default_size(w.window, cfg.width, cfg.height);
  // Position and role are meant for the window manager, which does not deal with an offscreen
  // window.
  if (!cfg.offscreen) {
    gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
    gtk_window_set_role(w.window, cfg.label.c_str());
  }
  w.box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.box));
  // The app's persistent context (the user's sign-ins live there) but no bridge: an empty content manager.
  w.ucm = webkit_user_content_manager_new();
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", w.ucm, nullptr));
  g_object_unref(w.ucm);
  // A null user agent makes WebKit use its default one.
  webkit_settings_set_user_agent(webkit_web_view_get_settings(w.view), cfg.user_agent.empty() ? nullptr : cfg.user_agent.c_str());
  lock_down_outside_view(w.view, {});
  // An offscreen window takes the size of its child.
  if (cfg.offscreen) gtk_widget_set_size_request(GTK_WIDGET(w.view), cfg.width, cfg.height);
  w.overlay = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(w.overlay), GTK_WIDGET(w.view));
  gtk_box_pack_end(w.box, GTK_WIDGET(w.overlay), TRUE, TRUE, 0);
  gtk_widget_show_all(GTK_WIDGET(w.box));
  connect_lifecycle(w);
  AppWindow* raw = owned.get();
  // find() above made sure that the label is free. If it were taken, emplace would not insert, and
  // the AppWindow would not be kept alive for the signal handlers that hold its address.
  windows_.emplace(cfg.label, std::move(owned));
  // Makes load() leave this window alone; it would otherwise send the view to a page of the app
  // origin.
  raw->loaded = true;
  webkit_web_view_load_uri(raw->view, cfg.url.c_str());
  // An offscreen window is "shown" without reaching the screen, so the page lays out and runs unthrottled.
  gtk_widget_show(GTK_WIDGET(raw->window));
  for (auto& hook : on_create) hook(*raw);
  return raw;
}

// Opens a top-level window for a page of the app and returns null if the label is in use. The
// label decides whether the window is first-party: under another label it still opens, but it has
// no bridge and on_scheme_request refuses its page. With defer_load the page waits until load() is
// called.
AppWindow* WebShell::create_window(const WindowConfig& cfg, CreateOptions options) {
  if (find(cfg.label)) return nullptr;
  auto owned = std::make_unique<AppWindow>();
  AppWindow& w = *owned;
  w.label = cfg.label;
  w.first_party = is_first_party_label(cfg.label);
  w.shell = this;
  w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w.window, cfg.title.c_str());
  gtk_window_set_default_size(w.window, cfg.width, cfg.height);
  gtk_window_set_resizable(w.window, cfg.resizable);
  gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
  gtk_window_set_role(w.window, cfg.label.c_str());
  // One limit above zero is enough to set the hint; the other side then goes in as configured, so
  // a minimum of 400 by 0 limits the width alone.
  if (cfg.min_width > 0 || cfg.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = cfg.min_width;
    hints.min_height = cfg.min_height;
    gtk_window_set_geometry_hints(w.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  w.box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.box));
  // Kept in the window because load() may run long after cfg is gone.
  w.page = cfg.page;
  w.view = new_view(w, options);
  w.overlay = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(w.overlay), GTK_WIDGET(w.view));
  gtk_box_pack_end(w.box, GTK_WIDGET(w.overlay), TRUE, TRUE, 0);
  gtk_widget_show_all(GTK_WIDGET(w.box));

  connect_lifecycle(w);
  // Notes the window that gained focus last. Losing focus does not clear the label here; the
  // active set below follows both directions.
  g_signal_connect(w.window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<AppWindow*>(data);
                     {
                       // The inner block releases the lock before the hooks run, so a hook can
                       // call focused_label() or any_window_active() without locking the mutex a
                       // second time on this thread.
                       std::lock_guard lock(win->shell->focus_mu_);
                       win->shell->focused_label_ = win->label;
                     }
                     for (auto& hook : win->shell->on_focus) hook(*win);
                     // FALSE lets GTK's own focus handling go on.
                     return FALSE;
                   }),
                   &w);
  g_signal_connect(w.window, "notify::is-active", G_CALLBACK(+[](GObject* obj, GParamSpec*, gpointer data) {
                     auto* win = static_cast<AppWindow*>(data);
                     bool active = gtk_window_is_active(GTK_WINDOW(obj));
                     // The set holds bare pointers, which is why destroyed() takes the window out
                     // before its AppWindow is freed.
                     std::lock_guard lock(win->shell->focus_mu_);
                     if (active)
                       win->shell->active_windows_.insert(win);
                     else
                       win->shell->active_windows_.erase(win);
                   }),
                   &w);

  // Moving the unique_ptr into the table does not move the AppWindow, so raw and the addresses
  // given to the signal handlers stay valid.
  AppWindow* raw = owned.get();
  // The entry has to exist before load() runs: on_scheme_request looks for the requesting view in
  // this table and refuses one it does not find.
  windows_.emplace(cfg.label, std::move(owned));
  if (!options.defer_load) load(*raw);
  if (cfg.visible) gtk_widget_show(GTK_WIDGET(raw->window));
  // The hooks come last, so they can find the window by its label and use its view. They must not
  // destroy it, because raw is still used afterwards.
  for (auto& hook : on_create) hook(*raw);
  return raw;
}

// Starts the window's page the first time it is called and does nothing after that, so calling it
// for a window that was not deferred is harmless. The slash is added here: a page of "index.html"
// becomes the app origin followed by "/index.html".
void WebShell::load(AppWindow& w) {
  if (w.loaded) return;
  w.loaded = true;
  std::string uri = std::string(kAppOrigin) + "/" + w.page;
  webkit_web_view_load_uri(w.view, uri.c_str());
}

// Takes a window out of the shell's state when GTK destroys it. The hooks run while the AppWindow
// is still whole and its entry still in the table; erasing the entry comes last because that frees
// w.
void WebShell::destroyed(AppWindow* w) {
  {
    std::lock_guard lock(focus_mu_);
    active_windows_.erase(w);
  }
  for (auto& hook : on_destroy) hook(*w);
  auto it = windows_.find(w->label);
  // Comparing the pointer as well makes sure that an entry of the same label that belongs to
  // another window is left alone.
  if (it != windows_.end() && it->second.get() == w) windows_.erase(it);
}

// The label is copied under the lock, so a caller on another thread does not read it while the
// focus handler is changing it.
std::optional<std::string> WebShell::focused_label() const {
  std::lock_guard lock(focus_mu_);
  return focused_label_;
}

// Goes by the active state instead of focused_label_, which can still name a window after the user
// has turned to another program.
bool WebShell::any_window_active() const {
  std::lock_guard lock(focus_mu_);
  return !active_windows_.empty();
}

// Runs fn on the main loop after ms milliseconds, provided the window still exists then. The timer
// is not cancelled when the window goes; the callback looks up the label and compares the pointer,
// and drops fn if either fails to match. The shell is held as a bare pointer and must outlive the
// timer.
void WebShell::later(AppWindow& w, guint ms, std::function<void(AppWindow&)> fn) {
  struct Pending {
    WebShell* shell;
    std::string label;
    AppWindow* window;
    std::function<void(AppWindow&)> fn;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        // The label alone could name a newer window opened since.
        if (AppWindow* w = p->shell->find(p->label); w && w == p->window) p->fn(*w);
        // The timer fires once; removing the source then calls the notify function below, which
        // frees Pending together with fn.
        return G_SOURCE_REMOVE;
      },
      new Pending{this, w.label, &w, std::move(fn)}, +[](gpointer data) { delete static_cast<Pending*>(data); });
}

// Closes a window as its close button would, with the hook able to refuse. The work waits for a
// later turn of the main loop because the request can come from the view's own close signal, and
// destroying the view during that signal would take it away from the code still emitting it.
void WebShell::request_close(AppWindow& w) {
  later(w, 0, [](AppWindow& win) {
    // Destroying the widget raises the destroy signal and with it destroyed(), so win is not to be
    // used after this statement.
    if (!(win.shell->on_close_request && win.shell->on_close_request(win))) gtk_widget_destroy(GTK_WIDGET(win.window));
  });
}

// The table keeps ownership: the pointer is good until the window is destroyed, so code that runs
// later should look the window up again.
AppWindow* WebShell::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Returns a copy of the pointers, so a caller's loop is not upset when the table gains or loses
// entries. The copy does not keep the windows alive.
std::vector<AppWindow*> WebShell::windows() {
  std::vector<AppWindow*> out;
  for (auto& [_, w] : windows_) out.push_back(w.get());
  return out;
}

// Runs a script in a first-party window whose view is on the app origin at this moment. True means
// that the script was handed to WebKit; with no callback given, its result and its errors are not
// reported back.
bool WebShell::eval(AppWindow& w, const std::string& script) {
  if (!w.first_party || !view_on_app_origin(w.view)) return false;
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return true;
}

void WebShell::eval_in_first_party_windows(const std::string& script) {
  for (AppWindow* w : windows()) eval(*w, script);
}

// Sends an event to the page of the window labelled target, or with "*" to the pages of the
// windows that eval() accepts. It arrives as the DOM event qv-native-event, with detail holding
// the name under "event" and the data under "payload". Nothing is queued, so a page without a
// listener at that moment misses it.
void WebShell::emit(std::string_view target, const std::string& event, const Json& payload) {
  Json detail = Json::object();
  detail["event"] = event;
  detail["payload"] = payload;
  std::string script = "window.dispatchEvent(new CustomEvent(\"qv-native-event\", { detail: " + to_text(detail) + " }));";
  for (AppWindow* w : windows())
    if (target == "*" || w->label == target) eval(*w, script);
}

// Sets the media stream switch that on_permission_request looks at; while it is off, requests for
// microphone or camera are denied even to a first-party page.
void WebShell::enable_media_devices(AppWindow& w) {
  WebKitSettings* s = webkit_web_view_get_settings(w.view);
  webkit_settings_set_enable_media_stream(s, TRUE);
  webkit_settings_set_enable_webaudio(s, TRUE);
  // Voice takes need the media recorder and Web Audio's worklets (on with Web Audio); the recorder
  // is a preview feature in some engine versions, so it is switched on by name where it exists.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(f)) == "MediaRecorder") webkit_settings_set_feature_enabled(s, f, TRUE);
  }
  webkit_feature_list_unref(features);
}

// Settles requests for microphone, camera and the list of devices: they are allowed for a
// first-party window that is on the app origin now and has media streams switched on, and denied
// otherwise. For other requests FALSE leaves the answer to WebKit, which denies by default.
gboolean WebShell::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* w = static_cast<AppWindow*>(data);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    if (w->first_party && view_on_app_origin(view) &&
        webkit_settings_get_enable_media_stream(webkit_web_view_get_settings(view)))
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }
  return FALSE;
}

// Sorts what a first-party view is about to load. TRUE means that the decision has been answered
// here; FALSE leaves it to WebKit, which then normally goes ahead. Navigation decisions come
// before the request is sent, and the response branch is a second stop for a main frame that
// reached an outside address without a clicked link, for example through a script or a redirect.
gboolean WebShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* w = static_cast<AppWindow*>(data);
  if (!w->first_party) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Only here does WebKit tell the main frame apart: a first-party view never leaves the app origin.
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(rd)) return FALSE;
    std::string uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(rd));
    if (is_app_origin_uri(uri)) return FALSE;
    // Ignoring the response leaves the present page in the view while the address opens elsewhere.
    webkit_policy_decision_ignore(decision);
    open_with_system(uri);
    return TRUE;
  }
  auto* nd = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nd);
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string scheme = uri_scheme(uri);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // target="_blank" and window.open(): outside addresses go to the system, nothing opens here.
    webkit_policy_decision_ignore(decision);
    // An app address asked for in a new window is dropped: no window opens, and the system does
    // not get it either.
    if (!is_app_origin_uri(uri)) open_with_system(uri);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  if (is_app_origin_uri(uri)) return FALSE;
  // Unlike web addresses, these two go to the system without a click being required, since a view
  // has no page to show for them.
  if (scheme == "mailto" || scheme == "tel") {
    webkit_policy_decision_ignore(decision);
    open_with_system(uri);
    return TRUE;
  }
  // The click test lets an embedded frame load its own address without a browser being opened for
  // it. A script that sends the main frame to an outside address also passes here and is stopped
  // at the response branch above.
  if ((scheme == "http" || scheme == "https") &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    webkit_policy_decision_ignore(decision);
    open_with_system(uri);
    return TRUE;
  }
  // Frames of the page (players, sign-in frames) load under the page's frame-src policy; schemes
  // that reach local files or other programs never load.
  if (scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob") return FALSE;
  // What is left, such as a file address, is dropped and not passed to the system.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// TRUE tells WebKit that the reply will be given through the reply object, which may happen after
// this handler has returned.
gboolean WebShell::on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
  auto* w = static_cast<AppWindow*>(data);
  w->shell->handle_bridge_message(*w, value, reply);
  return TRUE;
}

// Turns a message of the bridge script into an Invocation for the registry. The window and its
// current address are checked first, then the shape of the message, then the secret; a failure
// rejects the page's promise with an error text, and the registry does not see the message. The
// command's own answer comes through the responder, possibly later and from another thread.
void WebShell::handle_bridge_message(AppWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!w.first_party || !view_on_app_origin(w.view)) {
    webkit_script_message_reply_return_error_message(reply, "the bridge only serves pages of the app origin");
    return;
  }
  Json msg;
  std::vector<std::string> duplicates;
  // A value that is not a string leaves msg as a null Json, which the shape check below refuses.
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    msg = parse_json_noting_duplicates(text, &duplicates);
    g_free(text);
  }
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
    return;
  }
  if (!msg.contains("secret") || msg["secret"] != bridge_secret_) {
    webkit_script_message_reply_return_error_message(reply, "the bridge only serves the top frame of the page");
    return;
  }
  Invocation inv;
  inv.name = msg["cmd"].get<std::string>();
  inv.window = w.label;
  // A binary message is passed on as the flag with empty args, so a command can tell it from a
  // call without arguments.
  if (msg.contains("bytes")) {
    inv.bytes_payload = true;
    inv.args = Json::object();
  } else {
    // Duplicates are recorded relative to args: substr(5) drops "/args" and keeps the slash, so
    // "/args/id" becomes "/id". A key repeated outside args is not passed on.
    inv.args = msg.contains("args") ? std::move(msg["args"]) : Json::object();
    // Commands that refuse a key given twice need to know: the value above kept only one.
    for (auto& d : duplicates)
      if (d.starts_with("/args/")) inv.duplicate_keys.push_back(d.substr(5));
  }
  // The command may answer after this function has returned, so reply and the JavaScript context
  // are held by a reference each. deliver gives both back, which balances when the responder runs
  // once.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  inv.responder = Responder([reply, js](Outcome o) {
    auto deliver = [reply, js, o = std::move(o)] {
      if (o.ok) {
        std::string text = to_text(o.value);
        // The value goes out as JSON text, because the page side rejects a reply that is not a
        // string and parses the one it gets.
        JSCValue* v = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        // A string error goes out as it is. Another value gets the prefix, so an object with code
        // 5 arrives as QV_ERROR_JSON:{"code":5} and toError in the bridge script copies its fields
        // onto the Error.
        std::string text = o.value.is_string() ? o.value.get<std::string>() : kErrorJsonPrefix + to_text(o.value);
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    // The WebKit and JavaScript objects belong to the main thread, so an answer from another
    // thread is posted there, while one given on the main thread goes out at once.
    if (ui::on_main_thread())
      deliver();
    else
      ui::post(std::move(deliver));
  });
  registry_.dispatch(std::move(inv));
}

}  // namespace qv
