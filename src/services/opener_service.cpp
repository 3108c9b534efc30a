/*
 * Registers two opener commands: one hands a URL to the system, the other shows files in the file
 * manager. open_url needs both an accepted scheme and a grant that allows the URL.
 * reveal_item_in_dir checks its whole list of paths first and then reveals them one by one over
 * D-Bus, falling back to opening the parent folder.
 */
#include "services/opener_service.h"

#include <gio/gio.h>

#include "registry/registry.h"
#include "webshell/webshell.h"

namespace qv {

namespace {

std::string lower_scheme(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string s = url.substr(0, colon);
  for (auto& ch : s) ch = static_cast<char>(g_ascii_tolower(ch));
  return s;
}

// Reports no failure to its caller: the D-Bus answer arrives later, in the callback.
void reveal(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  GFile* parent = g_file_get_parent(file);
  // The root directory has no parent, so it stands in for itself.
  gchar* parent_uri = parent ? g_file_get_uri(parent) : g_strdup(uri);
  g_object_unref(file);
  if (parent) g_object_unref(parent);
  // The file manager's own interface shows the item selected; without one, open its folder.
  struct Ctx {
    std::string parent_uri;
  };
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    g_app_info_launch_default_for_uri(parent_uri, nullptr, nullptr);
  } else {
    // The "^as" format reads the array up to its null entry. The second argument of ShowItems is a
    // startup id, left empty here.
    const gchar* uris[] = {uri, nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           [](GObject* src, GAsyncResult* res, gpointer p) {
                             // Takes over the Ctx allocated for the call and frees it on return.
                             // The parent URI is copied into it because the C strings are freed
                             // before the answer comes.
                             std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(p));
                             GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr);
                             if (v)
                               g_variant_unref(v);
                             else
                               g_app_info_launch_default_for_uri(ctx->parent_uri.c_str(), nullptr, nullptr);
                           },
                           new Ctx{parent_uri});
    // The pending call holds its own reference to the connection.
    g_object_unref(bus);
  }
  g_free(uri);
  g_free(parent_uri);
}

}  // namespace

void register_opener_commands(Registry& reg) {
  reg.plugin_immediate("opener", "open_url", [](Call& c) {
    auto url = c.args.text("url");
    std::string scheme = lower_scheme(url);
    bool kind_ok = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
    // A call without a grant is refused just like a URL the grant does not cover, and with the
    // same message.
    if (!kind_ok || !c.grant() || !c.grant()->allows_url(url)) throw CommandError("Not allowed to open url " + url);
    if (!open_with_system(url)) throw CommandError("Failed to open url " + url);
    return Json(nullptr);
  });

  reg.plugin_immediate("opener", "reveal_item_in_dir", [](Call& c) {
    std::vector<std::string> paths;
    const Json& raw = c.args.raw();
    // A "paths" list takes precedence; the single "path" is read only when the list is absent.
    if (raw.is_object() && raw.contains("paths")) {
      Json list = c.args.array("paths");
      for (const auto& p : list) {
        if (!p.is_string()) c.args.fail("paths", "invalid type: " + describe_unexpected(p) + ", expected a string");
        paths.push_back(p.get<std::string>());
      }
    } else {
      paths.push_back(c.args.text("path"));
    }
    // Checking everything before the first reveal means one missing file among several stops the
    // command with no window opened.
    for (const auto& p : paths) {
      if (!g_path_is_absolute(p.c_str()) || !g_file_test(p.c_str(), G_FILE_TEST_EXISTS))
        throw CommandError("Failed to reveal " + p + ": no such file or directory");
    }
    for (const auto& p : paths) reveal(p);
    return Json(nullptr);
  });
}

}  // namespace qv
