#pragma once
// "plugin:process|exit" and "restart".
#include <functional>
#include <string>
#include <vector>

namespace qv {
class Registry;
// `request_exit` ends the main loop with the code (the builder's normal way out).
void register_process_commands(Registry& reg, std::function<void(int)> request_exit);
}  // namespace qv
