#pragma once
#include <string>
#include <string_view>

namespace qv {
// MIME type of an embedded file, by its extension; text types carry their charset.
std::string mime_type_for_path(std::string_view path);
}
