#include "services/app_events.h"

#include "registry/registry.h"
#include "webshell/webshell.h"

namespace qv {

namespace {

// Event names travel into every listening page: plain words only.
std::string event_name(const Args& args) {
  std::string name = args.text("event");
  bool ok = !name.empty() && name.size() <= 128;
  for (char ch : name) ok = ok && (g_ascii_isalnum(ch) || ch == '-' || ch == '_' || ch == ':' || ch == '/');
  if (!ok) args.fail("event", "an event name is 1 to 128 letters, digits, '-', '_', ':' or '/'");
  return name;
}

Json payload_of(const Args& args) {
  const Json& raw = args.raw();
  return raw.is_object() && raw.contains("payload") ? raw.at("payload") : Json(nullptr);
}

}  // namespace

void register_app_commands(Registry& reg, WebShell& shell) {
  reg.plugin_immediate("app", "version", [&shell](Call&) { return Json(shell.config().version); });

  // Pages' own events, to every first-party window or to one label; they reach pages only.
  reg.plugin_immediate("event", "emit", [&shell](Call& c) {
    std::string event = event_name(c.args);
    shell.emit("*", event, payload_of(c.args));
    return Json(nullptr);
  });
  reg.plugin_immediate("event", "emit_to", [&shell](Call& c) {
    std::string target = c.args.text("target");
    if (!is_first_party_label(target)) c.args.fail("target", "not a window label");
    std::string event = event_name(c.args);
    shell.emit(target, event, payload_of(c.args));
    return Json(nullptr);
  });
}

}  // namespace qv
