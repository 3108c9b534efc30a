/*
 * Connects the page's commands to the scheduler: JSON arguments are checked and turned into
 * ReminderRequest values, and pending events go back as JSON. Reading finishes before the
 * scheduler is touched. Failures from starting timers or opening the settings program reach the
 * page as CommandError.
 */
#include "quorvale-reminders/src/lib/commands.h"

#include <glib.h>

#include <cstdlib>
#include <system_error>

namespace qv::reminders {

namespace {

// "/requests/3/id" -> "id" when the pointer names a key of the request at `index`.
std::optional<std::string> duplicate_in_request(const std::string& pointer, size_t index) {
  std::string prefix = "/requests/" + std::to_string(index) + "/";
  if (!pointer.starts_with(prefix)) return std::nullopt;
  std::string token = pointer.substr(prefix.size());
  // A further slash means the duplicate lies deeper, inside a value of the request, and is not one
  // of its own keys.
  if (token.find('/') != std::string::npos) return std::nullopt;
  std::string key;
  for (size_t i = 0; i < token.size(); ++i) {
    // Undoes JSON Pointer escaping, where ~1 stands for a slash and ~0 for a tilde: "a~1b" becomes
    // "a/b".
    if (token[i] == '~' && i + 1 < token.size()) {
      key += token[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      key += token[i];
    }
  }
  return key;
}

// Duplicates are reported before missing or mistyped fields, and fields are checked in the order
// read: a request lacking both `id` and `atMs` fails on `id`. The code relies on args.fail not
// returning, since the lines after it use the iterator.
ReminderRequest read_request(const Args& args, const Json& v, size_t index) {
  if (!v.is_object()) args.fail("requests", "invalid type: " + describe_unexpected(v) + ", expected struct ReminderRequest");
  for (const auto& pointer : args.duplicate_keys())
    if (auto key = duplicate_in_request(pointer, index)) args.fail("requests", "duplicate field `" + *key + "`");
  auto text = [&](const char* key) {
    auto it = v.find(key);
    if (it == v.end()) args.fail("requests", std::string("missing field `") + key + "`");
    if (!it->is_string()) args.fail("requests", "invalid type: " + describe_unexpected(*it) + ", expected a string");
    return it->get<std::string>();
  };
  ReminderRequest r;
  r.id = text("id");
  r.task_key = text("taskKey");
  r.reminder = text("reminder");
  r.title = text("title");
  r.body = text("body");
  auto at = v.find("atMs");
  if (at == v.end()) args.fail("requests", "missing field `atMs`");
  if (!at->is_number()) args.fail("requests", "invalid type: " + describe_unexpected(*at) + ", expected f64");
  r.at_ms = at->get<double>();
  return r;
}

Json event_json(const ReminderEvent& e) {
  Json j = Json::object();
  j["id"] = e.id;
  j["taskKey"] = e.task_key;
  j["reminder"] = e.reminder;
  return j;
}

// argv[0] is looked up in PATH; the rest are passed on as they stand. A desktop may have several
// entries, tried in table order.
struct SettingsProgram {
  const char* desktop;  // as XDG_CURRENT_DESKTOP names it
  std::vector<const char*> argv;
};

}  // namespace

std::vector<ReminderRequest> read_requests(const Args& args) {
  for (const auto& pointer : args.duplicate_keys())
    if (pointer == "/requests") args.fail("requests", "duplicate field `requests`");
  Json list = args.array("requests");
  std::vector<ReminderRequest> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) out.push_back(read_request(args, list[i], i));
  return out;
}

// Both keys are present even without events, as empty arrays.
Json events_json(const PendingEvents& events) {
  Json j = Json::object();
  j["fired"] = Json::array();
  j["tapped"] = Json::array();
  for (const auto& e : events.fired) j["fired"].push_back(event_json(e));
  for (const auto& e : events.tapped) j["tapped"].push_back(event_json(e));
  return j;
}

std::optional<std::string> open_notification_settings() {
  static const std::vector<SettingsProgram> programs = {
      {"GNOME", {"gnome-control-center", "notifications"}},
      {"KDE", {"systemsettings", "kcm_notifications"}},
      {"KDE", {"systemsettings5", "kcm_notifications"}},
      {"XFCE", {"xfce4-notifyd-config"}},
      {"MATE", {"mate-notification-properties"}},
  };
  // The running desktop's own program first, then any other that is installed.
  std::string desktops = std::getenv("XDG_CURRENT_DESKTOP") ? std::getenv("XDG_CURRENT_DESKTOP") : "";
  // The two loops split the table, so each program is listed once. With "KDE" the order is
  // systemsettings, systemsettings5, then the GNOME, XFCE and MATE programs. The match is by
  // substring, so "ubuntu:GNOME" finds GNOME. An unset or empty variable leaves the table order.
  std::vector<const SettingsProgram*> order;
  for (const auto& p : programs)
    if (!desktops.empty() && desktops.find(p.desktop) != std::string::npos) order.push_back(&p);
  for (const auto& p : programs)
    if (desktops.empty() || desktops.find(p.desktop) == std::string::npos) order.push_back(&p);
  for (const SettingsProgram* p : order) {
    gchar* path = g_find_program_in_path(p->argv[0]);
    // Only a program that is not installed leads on to the next one; the first one found decides
    // the result, even if it fails to start.
    if (!path) continue;
    std::vector<gchar*> argv{path};
    for (size_t i = 1; i < p->argv.size(); ++i) argv.push_back(const_cast<gchar*>(p->argv[i]));
    // GLib expects the argument vector to end with a null pointer.
    argv.push_back(nullptr);
    GError* err = nullptr;
    gboolean ok = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &err);
    // argv[0] points at this string, so it is freed only after the spawn call, whether that worked
    // or not.
    g_free(path);
    if (ok) return std::nullopt;
    // The message is copied before g_clear_error frees the error that holds it.
    std::string text = err ? err->message : "the notification settings could not be opened";
    g_clear_error(&err);
    return text;
  }
  return std::string("no notification settings program is installed");
}

// The handlers that use the scheduler each hold a shared pointer to it, so it lives as long as any
// of them does.
void register_commands(Registry& reg, std::shared_ptr<Scheduler> scheduler, SettingsOpener open_settings) {
  reg.plugin_task(kPluginName, "sync_reminders", [scheduler](Call& c) {
    auto requests = read_requests(c.args);  // an unreadable argument changes nothing
    try {
      scheduler->sync(requests);
    } catch (const std::system_error& e) {
      // Passes on only the error code's text, such as the system's reason for refusing a thread.
      throw CommandError(e.code().message());
    }
    return Json(nullptr);
  });
  reg.plugin_task(kPluginName, "cancel_all", [scheduler](Call&) {
    scheduler->cancel_all();
    return Json(nullptr);
  });
  reg.plugin_task(kPluginName, "take_pending_events",
                  [scheduler](Call&) { return events_json(scheduler->take_pending_events()); });
  reg.plugin_task(kPluginName, "capabilities", [](Call&) {
    Json j = Json::object();
    j["platform"] = "linux";
    j["supportsSystemNotifications"] = true;
    j["canScheduleExact"] = true;
    return j;
  });
  // Posting needs no grant on this desktop, so nothing is asked.
  reg.plugin_task(kPluginName, "permission_state", [](Call&) { return Json("granted"); });
  reg.plugin_task(kPluginName, "request_permission", [](Call&) { return Json("granted"); });
  reg.plugin_task(kPluginName, "open_settings", [open_settings](Call&) {
    // Text from the opener means failure and becomes the command's error; no value means the
    // program was started, not that it has finished.
    if (auto err = open_settings()) throw CommandError(*err);
    return Json(nullptr);
  });
}

}  // namespace qv::reminders
