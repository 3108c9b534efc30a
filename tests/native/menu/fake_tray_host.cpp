// A stand-in tray host for tests: owns the StatusNotifierWatcher name on the session bus, starts the
// program given after "--", reads the menu of the first item that registers, prints its labels, and
// clicks the item with the label given to --click as often as --times says. Exits with the program's
// code. Usage: fake_tray_host [--none] [--click LABEL] [--times N] -- PROGRAM ARGS...
// With --none it owns no name, for a session bus without a tray host.
#include <gio/gio.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this description, so a method or property has to be declared
// here before `on_call` or `on_get` can be asked for it.
const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

// State shared by `main` and the GLib callbacks, which get it as a plain pointer. It lives on
// `main`'s stack, which works because callbacks run only while `main` is in its loop.
struct Host {
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  std::string click;
  int times = 1;
  // Set at the first item registration; later ones are answered but their menus are not read.
  bool seen = false;
  // Stays 1 until the child watch stores the program's own result.
  int exit_code = 1;
};

// Walks the layout depth first, so items come out in menu order, with a submenu's label ahead of
// its children. The root, id 0, and entries without a label are left out.
void collect(GVariant* layout, std::vector<std::pair<int, std::string>>& out) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &props, &children);
  // "&s" lends a pointer into `props`. The string is copied into `out` before `props` is released
  // at the end.
  const char* label = nullptr;
  if (g_variant_lookup(props, "label", "&s", &label) && id != 0) out.emplace_back(id, label);
  GVariantIter it;
  g_variant_iter_init(&it, children);
  while (GVariant* child = g_variant_iter_next_value(&it)) {
    // Each child comes boxed in a variant. The box and its content are separate references, so
    // both are released.
    GVariant* inner = g_variant_get_variant(child);
    collect(inner, out);
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
}

// Works in three steps: ask the item for the object path of its menu, poll that menu for its
// layout, then send the clicks. A failed read is printed and ends the function, but leaves the
// exit code alone.
void read_menu(Host* h, const std::string& service, const std::string& path) {
  GError* err = nullptr;
  GVariant* menu = g_dbus_connection_call_sync(h->bus, service.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
                                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (!menu) {
    std::fprintf(stderr, "[tray-host] no menu: %s\n", err->message);
    g_error_free(err);
    return;
  }
  GVariant* v = nullptr;
  g_variant_get(menu, "(v)", &v);
  // Copied into a string because the text belongs to `v`, which is released next.
  std::string menu_path = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  g_variant_unref(menu);
  std::vector<std::pair<int, std::string>> items;
  // The exporter fills its layout a moment after registering.
  for (int attempt = 0; attempt < 50 && items.empty(); ++attempt) {
    // Parent 0 with depth -1 asks for the whole tree, and the empty name list asks for all
    // properties.
    GVariant* layout = g_dbus_connection_call_sync(h->bus, service.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                                   G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (!layout) {
      std::fprintf(stderr, "[tray-host] no layout: %s\n", err->message);
      g_clear_error(&err);
      return;
    }
    GVariant* root = g_variant_get_child_value(layout, 1);
    collect(root, items);
    g_variant_unref(root);
    g_variant_unref(layout);
    // With 50 attempts and 100 ms between them, an empty menu is given about five seconds to fill.
    if (items.empty()) g_usleep(100'000);
  }
  for (auto& [id, label] : items) std::fprintf(stderr, "[tray-host] item: %s\n", label.c_str());
  if (h->click.empty()) return;
  for (auto& [id, label] : items)
    if (label == h->click)
      for (int i = 0; i < h->times; ++i) {
        // The call waits for its reply, so repeated clicks arrive one after another. A failed
        // click clears the error and the loop goes on, since GLib needs an empty error for the
        // next call.
        GVariant* r = g_dbus_connection_call_sync(h->bus, service.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                                  g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
        if (r) g_variant_unref(r);
        else g_clear_error(&err);
        std::fprintf(stderr, "[tray-host] clicked: %s\n", label.c_str());
      }
}

void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* params,
             GDBusMethodInvocation* inv, gpointer data) {
  auto* h = static_cast<Host*>(data);
  // Answered before the menu is read. The program may be waiting for this reply, and `read_menu`
  // calls back into it synchronously, so a later answer could leave both sides waiting until a
  // timeout.
  g_dbus_method_invocation_return_value(inv, nullptr);
  if (std::strcmp(method, "RegisterStatusNotifierItem") != 0 || h->seen) return;
  h->seen = true;
  const char* arg = nullptr;
  g_variant_get(params, "(&s)", &arg);
  // An item registers with either an object path or a bus name. For a path such as "/my/item" the
  // service is the caller itself; for a name the standard path "/StatusNotifierItem" is used.
  std::string service = arg[0] == '/' ? sender : arg;
  std::string path = arg[0] == '/' ? arg : "/StatusNotifierItem";
  std::fprintf(stderr, "[tray-host] registered\n");
  read_menu(h, service, path);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* prop, GError**, gpointer) {
  if (std::strcmp(prop, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(prop, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // Leaves only `RegisteredStatusNotifierItems`, which is reported as an empty list.
  return g_variant_new_strv(nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  Host h;
  bool none = false;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--none")) none = true;
    else if (!std::strcmp(argv[i], "--click") && i + 1 < argc) h.click = argv[++i];
    else if (!std::strcmp(argv[i], "--times") && i + 1 < argc) h.times = std::atoi(argv[++i]);
  }
  // Covers both a missing "--", where `i` equals `argc`, and a "--" with no program after it.
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: fake_tray_host [--none] [--click LABEL] [--times N] -- PROGRAM ARGS...\n");
    return 2;
  }
  h.loop = g_main_loop_new(nullptr, FALSE);
  GError* err = nullptr;
  h.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!h.bus) {
    std::fprintf(stderr, "[tray-host] no session bus: %s\n", err->message);
    return 2;
  }
  if (!none) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
    // The object is exported before the name is requested, so whoever sees the name finds the
    // watcher behind it.
    g_dbus_connection_register_object(h.bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, &h, nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(h.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (!r) {
      std::fprintf(stderr, "[tray-host] cannot own the watcher name: %s\n", err->message);
      return 2;
    }
    g_variant_unref(r);
  }
  GPid pid = 0;
  // Started after the name request, so the program can find the watcher from its first moment.
  // `argv` ends with a null pointer, so its tail serves directly as the argument list. Without the
  // no-reap flag the child watch could not collect the exit status.
  if (!g_spawn_async(nullptr, argv + i + 1, nullptr, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, &err)) {
    std::fprintf(stderr, "[tray-host] cannot start %s: %s\n", argv[i + 1], err->message);
    return 2;
  }
  g_child_watch_add(pid, [](GPid, gint status, gpointer data) {
    auto* host = static_cast<Host*>(data);
    // A normal exit passes its code on, so 3 stays 3; an end by a signal becomes 128, whichever
    // signal it was.
    host->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    g_main_loop_quit(host->loop);
  }, &h);
  g_main_loop_run(h.loop);
  return h.exit_code;
}
