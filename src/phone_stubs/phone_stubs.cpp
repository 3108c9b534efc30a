/*
 * Registers desktop answers for commands that only do real work on a phone, so a page can call
 * them without checking the platform. The handlers return constants, and the only outside effect
 * is the on_app_ready callback.
 */
#include "phone_stubs/phone_stubs.h"

#include "registry/registry.h"

namespace qv {

void register_phone_stubs(Registry& reg, std::function<void(const std::string& window)> on_app_ready) {
  // Captures nothing, so the one lambda can serve several commands.
  auto null_answer = [](Call&) { return Json(nullptr); };

  // "edge-to-edge": insets, keyboard and badge exist only on phones.
  for (const char* cmd : {"enable", "disable", "show_keyboard", "hide_keyboard"}) reg.plugin_task("edge-to-edge", cmd, null_answer);
  reg.plugin_task("edge-to-edge", "get_safe_area_insets", [](Call&) {
    Json j = Json::object();
    j["top"] = 0.0;
    j["right"] = 0.0;
    j["bottom"] = 0.0;
    j["left"] = 0.0;
    return j;
  });
  reg.plugin_task("edge-to-edge", "get_keyboard_info", [](Call&) {
    Json j = Json::object();
    j["keyboardHeight"] = 0.0;
    j["isVisible"] = false;
    return j;
  });
  reg.plugin_task("edge-to-edge", "set_badge", [](Call& c) {
    // The values are read only for their checks: a missing count, a negative one or a prompt that
    // isn't a boolean throws CommandError instead of answering null.
    c.args.u32("count");
    c.args.boolean("prompt");
    return Json(nullptr);
  });
  reg.plugin_task("edge-to-edge", "has_mic_permission", [](Call&) { return Json(false); });
  reg.plugin_task("edge-to-edge", "open_app_settings", [](Call&) { return Json(false); });

  reg.plugin_task("quorvale-paste", "detect_link", [](Call&) { return Json(false); });
  reg.plugin_task("quorvale-paste", "read_link", null_answer);
  reg.plugin_task("quorvale-dynamic-type", "text_scale", [](Call&) { return Json(1.0); });
  // "quorvale-media", "quorvale-updater", "quorvale-wechat" and "quorvale-apple-signin" register
  // no commands on the desktop: granted calls get "not found".

  reg.immediate("app_ready", [on_app_ready = std::move(on_app_ready)](Call& c) {
    // The callback defaults to an empty std::function, and calling an empty one would throw
    // std::bad_function_call.
    if (on_app_ready) on_app_ready(c.window());
    return Json(nullptr);
  });
  reg.immediate("set_screen_awake", [](Call& c) {
    // Read for its type check alone; the value is dropped.
    c.args.boolean("awake");
    return Json(nullptr);
  });
  reg.immediate("ios_system_version", [](Call&) { return Json(""); });
}

}  // namespace qv
