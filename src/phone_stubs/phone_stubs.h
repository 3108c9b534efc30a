#pragma once
#include <functional>
#include <string>

namespace qv {
class Registry;
// Phone-only plugins and commands, answering on the desktop with their fixed neutral values.
// `on_app_ready` hears which window said `app_ready` (on the main thread); the answer stays null.
void register_phone_stubs(Registry& reg, std::function<void(const std::string& window)> on_app_ready = {});
}
