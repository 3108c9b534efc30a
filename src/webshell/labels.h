#pragma once
#include <string_view>

namespace qv {
// "main", "quick-memo", or "note-window-" followed by at least one character.
inline bool is_first_party_label(std::string_view label) {
  return label == "main" || label == "quick-memo" || (label.size() > 12 && label.starts_with("note-window-"));
}
}  // namespace qv
