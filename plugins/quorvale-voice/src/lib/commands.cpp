#include "quorvale-voice/src/lib/commands.h"

#include "registry/registry.h"

namespace qv::voice {

void register_commands(Registry& reg) {
  // Reading both texts first gives the page the usual missing-argument or wrong-type error.
  auto notice = [](Call& c) {
    (void)c.args.text("title");
    (void)c.args.text("text");
    return Json(nullptr);
  };
  reg.plugin_task(kPluginName, "start_keep_alive", notice);
  reg.plugin_task(kPluginName, "update_keep_alive", notice);
  reg.plugin_task(kPluginName, "stop_keep_alive", [](Call&) { return Json(nullptr); });
}

}  // namespace qv::voice
