#pragma once
// Where the file commands may reach: paths are made absolute and canonical (no "..", symlinks
// resolved) before any check, so a link or a dot-dot cannot lead out of the allowed places.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qv::fsscope {

// The canonical form of an absolute path whose last components may not exist yet: existing
// components are resolved through symlinks, missing ones are appended as written. Refuses
// relative paths, ".." segments, NUL bytes and dangling links. `error` gets the reason.
std::optional<std::string> canonicalise(std::string_view path, std::string& error);

// `path` equals `root` or lies below it (both canonical).
bool is_within(std::string_view path, std::string_view root);

// Joins a page path to the base directory it names ("AppData" and the like) or takes it as an
// absolute path. nullopt with `error` for a relative path without a base or an unknown base.
std::optional<std::string> resolve_page_path(std::string_view path, const std::optional<std::string>& base_dir,
                                             const std::string& app_data, std::string& error);

// Paths the user picked in the save dialog, per window: the only files outside the data
// directory the pages may write. Thread-safe.
class PickedPaths {
 public:
  void add(const std::string& window, const std::string& canonical);
  bool contains(const std::string& window, const std::string& canonical) const;

 private:
  mutable std::mutex mu_;
  std::set<std::pair<std::string, std::string>> paths_;
};

}  // namespace qv::fsscope
