#pragma once
// Standard base64 (RFC 4648 alphabet with "=" padding). Decoding is strict: padding must be
// present and canonical and the unused bits of the last symbol must be zero, so every text has
// exactly one meaning.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::b64 {

std::string encode(const void* data, size_t size);
inline std::string encode(std::string_view s) { return encode(s.data(), s.size()); }

// Appends the decoded bytes to `out`; on failure returns the reason and leaves `out` unchanged.
std::optional<std::string> decode_into(std::string_view text, std::vector<uint8_t>& out);
std::optional<std::string> decode_into(std::string_view text, std::string& out);

}  // namespace qv::b64
