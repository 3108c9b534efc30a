#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace qv {
// Ordered so that answers keep the key order their records declare.
using Json = nlohmann::ordered_json;

// Serialises for the page; invalid UTF-8 (e.g. from a database text) is replaced, never thrown.
inline std::string to_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A text written the way a debug string prints it: in double quotes, with escapes.
std::string debug_quoted(std::string_view s);
}  // namespace qv
