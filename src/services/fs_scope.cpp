/*
 * Turns paths sent by pages into one canonical spelling and compares them by text. A page path
 * first goes through resolve_page_path, then canonicalise, and only then may is_within or
 * PickedPaths judge it, since both compare plain strings.
 */
#include "services/fs_scope.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <vector>

namespace qv::fsscope {

std::optional<std::string> canonicalise(std::string_view path, std::string& error) {
  if (path.empty() || path.front() != '/') {
    error = "path must be absolute";
    return std::nullopt;
  }
  if (path.find('\0') != std::string_view::npos) {
    error = "path contains a NUL byte";
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    // Refused rather than collapsed: behind a symlink, ".." leads to the parent of the link's
    // target, not to the preceding segment.
    if (seg == "..") {
      error = "path may not contain \"..\"";
      return std::nullopt;
    }
    if (!seg.empty() && seg != ".") parts.emplace_back(seg);
    i = j + 1;
  }
  // Resolve the longest existing prefix, then append what does not exist yet.
  size_t existing = parts.size();
  std::string resolved;
  // Drops one trailing part per round until realpath succeeds. With /data linked to /srv/data and
  // nothing below it, /data/new/x.txt resolves at /data and ends as /srv/data/new/x.txt.
  for (;;) {
    std::string prefix = "/";
    for (size_t k = 0; k < existing; ++k) prefix += (k ? "/" : "") + parts[k];
    char buf[PATH_MAX];
    if (::realpath(prefix.c_str(), buf)) {
      resolved = buf;
      break;
    }
    // Without this check a dangling link would pass for a missing name and be appended unresolved.
    struct stat st;
    if (::lstat(prefix.c_str(), &st) == 0) {
      // It exists but does not resolve: a dangling or looping link, or no permission.
      error = "path cannot be resolved: " + prefix;
      return std::nullopt;
    }
    if (existing == 0) {
      error = "path cannot be resolved";
      return std::nullopt;
    }
    --existing;
  }
  for (size_t k = existing; k < parts.size(); ++k) {
    if (resolved.back() != '/') resolved += '/';
    resolved += parts[k];
  }
  return resolved;
}

bool is_within(std::string_view path, std::string_view root) {
  if (root.empty()) return false;
  if (path == root) return true;
  if (root == "/") return path.starts_with("/");
  // The separator check keeps /data/app2 from counting as inside /data/app.
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// Only joins text, so the result may still hold ".." or links. An empty path with a base gives the
// data directory itself.
std::optional<std::string> resolve_page_path(std::string_view path, const std::optional<std::string>& base_dir,
                                             const std::string& app_data, std::string& error) {
  if (!base_dir) {
    if (path.empty() || path.front() != '/') {
      error = "path must be absolute or relative to a base directory";
      return std::nullopt;
    }
    return std::string(path);
  }
  if (*base_dir != "AppData" && *base_dir != "AppLocalData") {
    error = "unknown base directory " + *base_dir;
    return std::nullopt;
  }
  if (!path.empty() && path.front() == '/') {
    error = "path must be relative to its base directory";
    return std::nullopt;
  }
  return path.empty() ? app_data : app_data + "/" + std::string(path);
}

void PickedPaths::add(const std::string& window, const std::string& canonical) {
  std::lock_guard l(mu_);
  paths_.emplace(window, canonical);
}

// Matches the exact file only; picking a path grants nothing below or beside it.
bool PickedPaths::contains(const std::string& window, const std::string& canonical) const {
  std::lock_guard l(mu_);
  return paths_.count({window, canonical}) != 0;
}

}  // namespace qv::fsscope
