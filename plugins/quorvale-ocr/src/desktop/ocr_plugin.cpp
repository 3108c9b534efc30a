#include "ocr_plugin.h"

#include "lib/ocr_engine.h"
#include "registry/registry.h"

namespace qv::ocr {

void register_plugin(Registry& reg) {
  // A task: recognition takes seconds, and the main thread draws every window meanwhile.
  reg.plugin_task("quorvale-ocr", "recognize_text", [](Call& c) {
    auto result = recognize_base64(c.args.text("imageBase64"));
    if (auto* error = std::get_if<std::string>(&result)) throw CommandError(*error);
    return to_json(std::get<Outcome>(result));
  });
}

}  // namespace qv::ocr
