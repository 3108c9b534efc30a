#pragma once
// Right-click menus the pages ask for: the entries they send, checked in full before anything native
// is built, the popup point, and which window owns which menu. Free of GTK.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/json.h"

namespace qv::menu {

inline constexpr int kGlyphSide = 36;
inline constexpr size_t kGlyphBytes = kGlyphSide * kGlyphSide * 4;  // RGBA, row after row
inline constexpr size_t kMaxIdBytes = 512;
inline constexpr size_t kMaxLabelBytes = 1024;
inline constexpr int kMaxDepth = 8;  // menu levels, the top one included
inline constexpr size_t kMaxEntries = 1000;  // in one menu, submenus' entries included
inline constexpr size_t kMaxMenusPerWindow = 256;
inline constexpr double kMaxCoordinate = 100000;

enum class EditCommand { Cut, Copy, Paste };

struct ContextEntry {
  enum class Kind { Separator, Edit, Item, Check, Submenu };
  Kind kind = Kind::Separator;
  std::string id;     // items and checks: what the popup answers when this one is chosen
  std::string label;  // shown as plain text
  bool enabled = true;
  bool checked = false;
  EditCommand edit = EditCommand::Copy;
  std::vector<uint8_t> icon;  // empty, or kGlyphBytes of RGBA
  std::vector<ContextEntry> children;
};

class EntryError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The page's entries: {kind: "separator"} | {kind: "predefined", item, label} |
// {kind: "item" | "check", id, label, enabled?, checked?, icon?} | {kind: "submenu", label, enabled?, icon?, entries}.
// Predefined "Separator" is a separator and "Services" (no counterpart here) is left out.
// Throws EntryError naming the entry ("entries[2].entries[0]: ...").
std::vector<ContextEntry> decode_context_entries(const Json& entries);

// A page point (CSS pixels) in the view's pixels; nullopt when not finite or far outside any screen.
std::optional<std::pair<int, int>> view_point(double x, double y, double zoom);

// Menus by handle, each owned by the window that made it; one window never reaches another's.
template <class T>
class OwnedHandles {
 public:
  enum class Access { Ok, Unknown, Foreign };

  // nullopt when the window already holds kMaxMenusPerWindow menus.
  std::optional<uint64_t> add(const std::string& owner, T value) {
    size_t held = 0;
    for (const auto& [h, slot] : slots_)
      if (slot.owner == owner) ++held;
    if (held >= kMaxMenusPerWindow) return std::nullopt;
    uint64_t h = next_++;
    slots_.emplace(h, Slot{owner, std::move(value)});
    return h;
  }
  Access access(uint64_t handle, std::string_view owner) const {
    auto it = slots_.find(handle);
    if (it == slots_.end()) return Access::Unknown;
    return it->second.owner == owner ? Access::Ok : Access::Foreign;
  }
  // The value when `owner` owns it, else nullptr.
  T* get(uint64_t handle, std::string_view owner) {
    auto it = slots_.find(handle);
    return it != slots_.end() && it->second.owner == owner ? &it->second.value : nullptr;
  }
  std::optional<T> take(uint64_t handle, std::string_view owner) {
    auto it = slots_.find(handle);
    if (it == slots_.end() || it->second.owner != owner) return std::nullopt;
    T value = std::move(it->second.value);
    slots_.erase(it);
    return value;
  }
  // Everything a closing window owned.
  std::vector<T> take_all(std::string_view owner) {
    std::vector<T> out;
    for (auto it = slots_.begin(); it != slots_.end();) {
      if (it->second.owner == owner) {
        out.push_back(std::move(it->second.value));
        it = slots_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
 private:
  // Handle 0 is never given, so a page's zero finds nothing.
  struct Slot {
    std::string owner;
    T value;
  };
  std::map<uint64_t, Slot> slots_;
  uint64_t next_ = 1;
};

}  // namespace qv::menu
