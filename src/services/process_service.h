#pragma once
// "plugin:process|exit" and "restart".
#include <functional>
#include <string>
#include <vector>

namespace qv {
class Registry;
// `request_exit` ends the main loop with the code (the builder's normal way out); `request_restart`
// does the same and has the builder start the program again once the loop has ended.
void register_process_commands(Registry& reg, std::function<void(int)> request_exit, std::function<void()> request_restart);
// Replaces this process with the program again: `$APPIMAGE` when set (an updated AppImage has been
// renamed over it), else the running binary, with the same arguments. Returns only on failure.
std::string exec_self_again();
}  // namespace qv
