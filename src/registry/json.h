#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
// Ordered so that answers keep the key order their records declare.
using Json = nlohmann::ordered_json;

// Serialises for the page; invalid UTF-8 (e.g. from a database text) is replaced, never thrown.
inline std::string to_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Parses a JSON text as JSON.parse does (a key given twice keeps its first place and its last value),
// and lists where a key came twice, as JSON pointers of the repeated keys ("/args/requests/0/id"):
// a plain parse would silently keep one. A text that does not parse gives a discarded value.
Json parse_json_noting_duplicates(std::string_view text, std::vector<std::string>* duplicate_keys);

// A text written the way a debug string prints it: in double quotes, with escapes.
std::string debug_quoted(std::string_view s);
}  // namespace qv
