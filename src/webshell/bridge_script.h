#pragma once
#include <string>

namespace qv {
// The page side of the bridge, injected at document start into the top frame of first-party
// windows. `secret` ties messages to this script, so other frames that reach the message handler
// directly are refused. `label` names the window the page runs in.
std::string bridge_script(const std::string& handler_name, const std::string& secret, const std::string& label);
inline constexpr const char* kErrorJsonPrefix = "QV_ERROR_JSON:";
}  // namespace qv
