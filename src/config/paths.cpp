/*
 * Joins GLib's per-user base directories with the identifier, so "/home/u/.config" gives
 * "/home/u/.config/com.quorvale.desktop"; the path functions only build text and create nothing.
 */
#include "config/paths.h"

#include <glib.h>
#include <glib/gstdio.h>

namespace qv::paths {
namespace {
constexpr const char* kIdentifier = "com.quorvale.desktop";
std::string under(const char* base) { return std::string(base) + "/" + kIdentifier; }
}  // namespace

std::string data_dir() { return under(g_get_user_data_dir()); }
std::string config_dir() { return under(g_get_user_config_dir()); }
std::string cache_dir() { return under(g_get_user_cache_dir()); }
std::string state_dir() { return under(g_get_user_state_dir()); }
std::string runtime_dir() { return under(g_get_user_runtime_dir()); }

// An existing directory counts as success and keeps its current mode.
bool ensure_dir(const std::string& dir) { return g_mkdir_with_parents(dir.c_str(), 0700) == 0; }

}  // namespace qv::paths
