// The application builder: configuration, services and commands in their fixed order, the
// setup step once the loop runs, then the loop.
#include "app/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/log_tail.h"
#include "applock/credential_file.h"
#include "applock/lock_state.h"
#include "app/quit.h"
#include "auth/token_store.h"
#include "app/single_instance.h"
#include "config/app_config.h"
#include "config/paths.h"
#include "db/sql_service.h"
#include "deeplink/route.h"
#include "hotkeys/hotkeys.h"
#include "quorvale-reminders/src/lib/init.h"
#include "quorvale-voice/src/lib/commands.h"
#include "menu/menu_bar.h"
#include "menu/context_menu.h"
#include "phone_stubs/phone_stubs.h"
#include "desktop/ocr_plugin.h"
#include "registry/registry.h"
#include "services/process_service.h"
#include "services/services.h"
#include "services/window_service.h"
#include "share/share.h"
#include "auth/signin_windows.h"
#include "clip_capture/clip_capture.h"
#include "tray/tray.h"
#include "updater/updater.h"
#include "webshell/webshell.h"
#include "windows/desktop.h"
#include "windows/main_window.h"

#ifdef QV_TEST_BUILD
namespace qv {
void register_test_commands(Registry& reg, WebShell& shell);
}
#endif

namespace qv {

namespace {

// The configuration is a few tables built without recursion, so the main thread's stack does; a
// failure here is a fault of the build and ends the process.
AppConfig build_config() {
  try {
    return build_app_context();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[fatal] the built-in configuration could not be created: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[fatal] the built-in configuration could not be created\n");
  }
  std::exit(101);
}

std::unique_ptr<AssetSource> pick_assets() {
#ifdef QV_TEST_BUILD
  if (const char* dir = std::getenv("QV_TEST_ASSET_DIR"); dir && *dir) {
    std::fprintf(stderr, "[test] serving pages from QV_TEST_ASSET_DIR\n");
    return make_directory_assets(dir);
  }
#endif
  return make_embedded_assets();
}

struct App {
  explicit App(AppConfig c) : config(std::move(c)) {}
  AppConfig config;
  Registry registry;
  std::unique_ptr<SqlService> sql;
  std::unique_ptr<WebShell> shell;
  std::unique_ptr<MainWindow> main_window;
  std::unique_ptr<SingleInstance> instance;
  std::unique_ptr<QuitHandshake> quit;
  windows::MainWindowGeometry geometry;
  std::vector<std::string> launch_links;  // the app's own links this process was started with
  std::unique_ptr<windows::QuickMemoWindow> quick_memo;
  std::unique_ptr<windows::NoteWindows> note_windows;
  std::unique_ptr<menu::MenuBars> menus;
  std::unique_ptr<menu::ContextMenus> context_menus;
  std::unique_ptr<hotkeys::Hotkeys> hotkeys;
  int exit_code = 0;
  bool exit_code_set = false;
  bool restart_after_exit = false;  // an installed update starts once the pages have flushed
};

App* the_app = nullptr;

updater::Settings updater_settings() {
  updater::Settings s;
  s.endpoint = QV_UPDATER_ENDPOINT;
#ifdef QV_TEST_BUILD
  if (const char* v = std::getenv("QV_TEST_UPDATER_ENDPOINT"); v && *v) s.endpoint = v;
#endif
  s.public_key = QV_UPDATER_PUBLIC_KEY;
  s.current_version = QV_VERSION;
  s.cache_dir = paths::cache_dir();
  s.target = [] {
    updater::InstallTarget t;
    if (const char* a = std::getenv("APPIMAGE")) t.appimage = a;
    if (const char* d = std::getenv("XDG_DOWNLOAD_DIR"); d && *d) t.download_dir = d;
    else if (const char* d2 = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) t.download_dir = d2;
    else t.download_dir = std::string(g_get_home_dir()) + "/Downloads";
    return t;
  };
  return s;
}

// Every exit request of the application comes through here, on the main thread: held while the
// pages flush, let through once the handshake is over. The first request's code is the one the
// process ends with; the handshake's own release asks with 0.
void request_exit(App* app, int code) {
  if (!app->exit_code_set) {
    app->exit_code_set = true;
    app->exit_code = code;
  }
  if (!app->quit->exit_requested()) return;
  gtk_main_quit();
}

std::vector<std::string> flushable_open_windows(WebShell& shell) {
  std::vector<std::string> labels;
  for (const char* label : {"main", "quick-memo"})
    if (AppWindow* w = shell.find(label); w && w->view) labels.emplace_back(label);
  return labels;
}

void install_quit_handshake(App* app) {
  QuitHooks hooks;
  hooks.flushable_windows = [app] { return flushable_open_windows(*app->shell); };
  hooks.send_flush = [app]() -> std::optional<std::string> {
#ifdef QV_TEST_BUILD
    std::fprintf(stderr, "[test] app-exit-flush sent\n");
#endif
    app->shell->emit("*", "app-exit-flush", Json(nullptr));
    return std::nullopt;
  };
  // The watchdog calls this from its own thread: the request is carried to the main loop.
  hooks.ask_exit = [app](int code) {
    struct Ask {
      App* app;
      int code;
    };
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          auto* ask = static_cast<Ask*>(p);
          request_exit(ask->app, ask->code);
          return G_SOURCE_REMOVE;
        },
        new Ask{app, code}, [](gpointer p) { delete static_cast<Ask*>(p); });
  };
  hooks.start_watchdog = start_detached_watchdog;
  app->quit = std::make_unique<QuitHandshake>(std::move(hooks));

  std::function<void(const std::string&)> seen;
#ifdef QV_TEST_BUILD
  seen = [](const std::string& window) { std::fprintf(stderr, "[test] finish_app_quit from %s\n", window.c_str()); };
#endif
  register_quit_commands(app->registry, *app->quit, seen);

  // Termination signals are exit requests like any other, so unsaved text is flushed first.
  auto on_signal = +[](gpointer p) -> gboolean {
    request_exit(static_cast<App*>(p), 0);
    return G_SOURCE_CONTINUE;
  };
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_signal, app);
}

// The app-lock hotkey: every page that listens hears it, through the main window's shell.
void app_lock_pressed(App* app) {
  if (app->shell->find("main")) app->shell->emit("*", "app-lock-shortcut", Json(nullptr));
}

// One batch of the app's own links: main comes forward and its page is told what to open. Launch
// links arrive before the page has loaded; main is shown all the same.
void route_links(App* app, const std::vector<std::string>& links) {
  auto route = deeplink::route_batch(links);
  if (!route || !app->main_window->window()) return;
  app->main_window->show_and_focus();
  Json payload = route->action == deeplink::Action::OpenMemo ? Json(route->memo_id) : Json(nullptr);
  app->shell->emit("*", deeplink::event_name(route->action), payload);
}

// Runs once when the loop is ready, in a fixed order: shared state first, then hotkeys, the windows,
// the tray and the menu bar. A step that cannot give the app its icon, windows or menus ends the start.
gboolean setup_step(gpointer data) {
  auto* app = static_cast<App*>(data);
  auto fail = [app](const std::string& why) {
    std::fprintf(stderr, "[fatal] %s\n", why.c_str());
    app->exit_code = 1;
    app->exit_code_set = true;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  };
  // Links the app was launched with (later ones come over the single-instance socket).
  route_links(app, app->launch_links);
  // The quick-memo window's stored place and the main window's geometry; the note-window registry
  // exists from start-up.
  app->quick_memo->load();
  app->geometry.load();
  // Global hotkeys, each on its own; a combination held elsewhere leaves that one off.
  if (app->hotkeys->running()) {
    if (auto e = app->hotkeys->register_toggle("CommandOrControl+Shift+O", [app] { (void)app->main_window->toggle(); }))
      std::fprintf(stderr, "[warn] CmdOrCtrl+Shift+O global shortcut unavailable (likely taken by another app), window-toggle hotkey disabled this run: %s\n", e->c_str());
    if (auto e = app->hotkeys->sync_app_lock("CommandOrControl+Shift+L", [app] { app_lock_pressed(app); }))
      std::fprintf(stderr, "[warn] app lock global shortcut unavailable (likely taken by another app), app-lock hotkey disabled this run: %s\n", e->c_str());
    if (auto e = app->hotkeys->sync_quick_memo("CommandOrControl+Shift+N", [] { open_quick_memo_or_main(); }))
      std::fprintf(stderr, "[warn] quick memo global shortcut unavailable (likely taken by another app): %s\n", e->c_str());
  }
  // The tray glyph, before any window is finished.
  std::string tray_icon_error;
  std::string tray_icon = tray::prepare_tray_icon(paths::runtime_dir(), tray_icon_error);
  if (tray_icon.empty()) return fail(tray_icon_error);
  // The main window where the user left it, then its media devices, full-screen listener and the
  // reveal fallback.
  if (AppWindow* main = app->main_window->window()) {
    app->geometry.apply(main->window, 900, 800);
    app->geometry.listen(main->window);
  }
  app->main_window->finish_setup();
  // The quick-memo window, hidden; its page loads when main's page is ready or when first shown.
  // Under WebDriver a load in a second view while a script runs in main loses that script's result:
  // there it loads as soon as main is shown, before any script runs.
  if (!app->quick_memo->create()) return fail("the quick-memo window could not be created");
  if (app->shell->automated()) {
    app->main_window->on_first_shown = [app] { app->quick_memo->start_loading(); };
    if (app->main_window->revealed()) app->quick_memo->start_loading();
  }
  // The tray icon and its menu.
  std::string tray_error = tray::create_tray(tray_icon, {
                                                            .open_quick_memo_or_main = [] { open_quick_memo_or_main(); },
                                                            .show_quick_memo = [] { show_quick_memo_window(); },
                                                            .show_main = [app] { app->main_window->show(); },
                                                            .request_exit = [] { request_app_exit(0); },
                                                        });
  if (!tray_error.empty()) return fail(tray_error);
  // Menu bars: the default one until the pages send their own.
  app->menus->install();
  app->main_window->on_fullscreen_changed = [app] { app->menus->rebuild("main"); };
  return G_SOURCE_REMOVE;
}

// The "hide" role: the main and quick-memo windows hide, note windows go to the task bar.
void hide_app(App* app) {
  app->main_window->request_hide();
  if (AppWindow* q = app->quick_memo->window(); q && gtk_widget_get_visible(GTK_WIDGET(q->window)))
    app->quick_memo->close_requested();
  for (AppWindow* w : app->shell->windows())
    if (windows::is_note_window_label(w->label)) gtk_window_iconify(w->window);
}

#ifdef QV_TEST_BUILD
// Stand-ins for the tray and the hotkeys, and a look at window positions.
void register_window_test_commands(App* app) {
  app->registry.immediate("qv_test_show_quick_memo", [](Call&) {
    show_quick_memo_window();
    return Json(nullptr);
  });
  app->registry.immediate("qv_test_toggle_quick_memo", [](Call&) {
    toggle_quick_memo_window();
    return Json(nullptr);
  });
  // What a second launch with these links does; WebDriver sessions run without the single instance.
  app->registry.immediate("qv_test_route_links", [app](Call& c) {
    std::vector<std::string> argv{"quorvale"};
    for (const auto& l : c.args.array("links")) {
      if (!l.is_string()) c.args.fail("links", "links must be strings");
      argv.push_back(l.get<std::string>());
    }
    route_links(app, deeplink::links_in_arguments(argv));
    return Json(nullptr);
  });
  app->registry.immediate("qv_test_open_quick_memo_or_main", [](Call&) {
    open_quick_memo_or_main();
    return Json(nullptr);
  });
  app->registry.immediate("qv_test_menu_bar", [app](Call& c) { return app->menus->describe(c.args.text("label")); });
  app->registry.immediate("qv_test_menu_activate", [app](Call& c) {
    std::vector<std::string> path;
    for (const Json& p : c.args.array("path"))
      if (p.is_string()) path.push_back(p.get<std::string>());
    return Json(app->menus->activate(c.args.text("label"), path));
  });
  app->registry.immediate("qv_test_menu_click", [app](Call& c) {
    app->menus->clicked(c.args.text("id"), c.args.text("owner"));
    return Json(nullptr);
  });
  app->registry.immediate("qv_test_context_menu", [app](Call&) { return app->context_menus->describe_showing(); });
  app->registry.immediate("qv_test_tray_activate", [](Call& c) { return Json(tray::activate_tray_item(c.args.text("label"))); });
  app->registry.immediate("qv_test_pid", [](Call&) { return Json(static_cast<int64_t>(getpid())); });
  app->registry.immediate("qv_test_window_geometry", [app](Call& c) {
    AppWindow* w = app->shell->find(c.args.text("label"));
    Json j = Json::object();
    j["exists"] = w != nullptr;
    if (!w) return j;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(w->window, &x, &y);
    gtk_window_get_size(w->window, &width, &height);
    j["x"] = x;
    j["y"] = y;
    j["width"] = width;
    j["height"] = height;
    j["visible"] = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w->window)));
    j["title"] = gtk_window_get_title(w->window) ? gtk_window_get_title(w->window) : "";
    j["keepAbove"] = false;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window)))
      j["keepAbove"] = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE) != 0;
    return j;
  });
}
#endif

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  g_set_prgname("quorvale");

  // 1. Single instance, before anything costly: a second launch hands over and ends here.
  SingleInstance::Role role = SingleInstance::Role::Unavailable;
  std::unique_ptr<SingleInstance> instance;
  bool automation = false;
#ifdef QV_TEST_BUILD
  // The WebDriver launches a fresh process per session; each must run on its own.
  automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
#endif
  if (!automation) {
    instance = SingleInstance::acquire(paths::runtime_dir(), args, role);
    if (role == SingleInstance::Role::Forwarded) return 0;
    if (role == SingleInstance::Role::Unanswered) return 1;
  }

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "[fatal] cannot open the display\n");
    return 1;
  }
  g_set_application_name("quorvale");

  auto* app = new App(build_config());
  the_app = app;
  app->instance = std::move(instance);
  app->launch_links = deeplink::links_in_arguments(args);
  app->registry.set_acl(&app->config.acl);

  // 2-4. Shared state and the command handler.
  app->shell = std::make_unique<WebShell>(app->config, app->registry, pick_assets());
  app->main_window = std::make_unique<MainWindow>(*app->shell, app->config.main_window);
  register_main_window_commands(app->registry, *app->main_window);
  // Token store, upload sessions, process, HTTP, WebSocket, URL opener, file system, dialogs.
  register_native_services(app->registry, app->shell.get(),
                           {.request_exit = [](int code) { request_app_exit(code); },
                            .request_restart =
                                [app] {
                                  app->restart_after_exit = true;
                                  request_app_exit(0);
                                }});
  register_window_commands(app->registry, *app->shell);
  // 5. Updater: the manifest's address and the packages' key are build settings.
  updater::register_commands(app->registry, *app->shell, updater_settings());
  // 9. SQL service with the local database's migrations.
  app->sql = std::make_unique<SqlService>(paths::config_dir());
  register_sql_commands(app->registry, *app->sql);
  // 10. Deep links: routed by the setup step and by second launches.
  // 12-21. The maker's plugins (phone-only stubs, reminders, text recognition and voice keep-alive).
  // The hidden quick-memo page loads once main's page says it is ready (its first screen drawn), so
  // its script work in the shared web process never holds back main's start.
  register_phone_stubs(app->registry, [app](const std::string& window) {
    if (window == "main" && app->quick_memo && !app->shell->automated()) app->quick_memo->start_loading();
  });
  reminders::init(app->registry, *app->shell);
  ocr::register_plugin(app->registry);
  voice::register_commands(app->registry);
  register_log_tail_command(app->registry, [] { return paths::state_dir() + "/logs"; });
  // The app lock's credential file; sharing, printing and opening addresses.
  applock::register_commands(app->registry, [] { return paths::data_dir(); });
  applock::register_state_command(app->registry);
  share::register_commands(app->registry, *app->shell);
  // Apple's and WeChat's sign-in windows, and the phone builds' sign-in commands as stubs.
  register_sign_in_windows(app->registry, *app->shell, sign_in_hosts());
  clip::register_commands(app->registry, *app->shell);
  // Quick-memo and note windows (the quick-memo window itself is created by the setup step).
  app->quick_memo = std::make_unique<windows::QuickMemoWindow>(*app->shell, *app->main_window);
  app->note_windows = std::make_unique<windows::NoteWindows>(*app->shell);
  app->note_windows->register_commands(app->registry);
  // The global-shortcut service (X11 only) and its two commands.
  {
    std::string why;
    auto backend = hotkeys::make_keybinder_backend(why);
    if (!backend) std::fprintf(stderr, "[warn] global-shortcut plugin init failed; hotkeys disabled this run: %s\n", why.c_str());
    app->hotkeys = std::make_unique<hotkeys::Hotkeys>(std::move(backend));
    hotkeys::register_hotkey_commands(
        app->registry, *app->hotkeys, [] { open_quick_memo_or_main(); }, [app] { app_lock_pressed(app); });
  }
  // Menu bars and their command `sync_app_menu`.
  app->menus = std::make_unique<menu::MenuBars>(*app->shell, menu::MenuHooks{
                                                                 .request_exit = [](int code) { request_app_exit(code); },
                                                                 .show_quick_memo = [] { show_quick_memo_window(); },
                                                                 .toggle_quick_memo = [] { toggle_quick_memo_window(); },
                                                                 .show_main = [app] { app->main_window->show(); },
                                                                 .hide_app = [app] { hide_app(app); },
                                                                 .help_url = QV_HELP_URL,
                                                             });
  app->menus->register_commands(app->registry);
  // Right-click menus the pages ask for.
  app->context_menus = std::make_unique<menu::ContextMenus>(*app->shell);
  app->context_menus->register_commands(app->registry);
  app->context_menus->install();
  // The quit handshake and its command `finish_app_quit`.
  install_quit_handshake(app);
  // 25. Window state: not built yet.
#ifdef QV_TEST_BUILD
  register_test_commands(app->registry, *app->shell);
  register_window_test_commands(app);
#endif

  // Closing the main or quick-memo window hides it; a note window's page unloads first; others close.
  app->shell->on_close_request = [app](AppWindow& w) {
    if (w.label == "main") {
      app->main_window->request_hide();
      return true;
    }
    if (w.label == windows::QuickMemoWindow::kLabel) {
      app->quick_memo->close_requested();
      return true;
    }
    if (windows::is_note_window_label(w.label)) return windows::NoteWindows::close_requested(w);
    return false;
  };

  // The configuration's one window, created hidden.
  app->main_window->create();

  if (app->instance)
    app->instance->listen([app](std::vector<std::string> argv, std::string) {
      // An ordinary second launch (no arguments) brings the main window back; one with links routes them.
      if (auto links = deeplink::links_in_arguments(argv); !links.empty())
        route_links(app, links);
      else if (argv.size() < 2)
        app->main_window->show();
    });

  g_idle_add_full(G_PRIORITY_HIGH, setup_step, app, nullptr);
  gtk_main();
  // The loop's exit event, whichever way the exit came (signals included): keep the main window's
  // place for the next start.
  AppWindow* main = app->main_window->window();
  app->geometry.persist(main ? main->window : nullptr);
  int code = app->exit_code;
  // Worker threads may still wait on slow commands; the process ends without joining them.
  app->instance.reset();  // removes the hand-over socket
  if (app->restart_after_exit && code == 0) {
    std::string err = exec_self_again();
    std::fprintf(stderr, "[error] %s\n", err.c_str());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void request_app_exit(int code) {
  if (the_app) request_exit(the_app, code);
}

// While the app is locked, every way to the quick memo (tray, menus, hotkey) brings main forward: it
// shows the lock screen, and a locked app opens nowhere else.
void show_quick_memo_window() {
  if (!the_app || !the_app->quick_memo) return;
  if (applock::locked())
    the_app->main_window->show();
  else
    the_app->quick_memo->show();
}

void toggle_quick_memo_window() {
  if (!the_app || !the_app->quick_memo) return;
  if (applock::locked())
    the_app->main_window->show();
  else
    the_app->quick_memo->toggle();
}

void open_quick_memo_or_main() {
  if (!the_app) return;
  // Only whether a token is held counts, not its expiry; the store's lock is released before the
  // windows are touched.
  if (token_state().has_token())
    show_quick_memo_window();
  else
    the_app->main_window->show();
}

}  // namespace qv
