#pragma once
// Per-user directories of the application (XDG base directories + the identifier).
#include <string>

namespace qv::paths {

std::string data_dir();    // $XDG_DATA_HOME/com.quorvale.desktop
std::string config_dir();  // $XDG_CONFIG_HOME/com.quorvale.desktop
std::string cache_dir();   // $XDG_CACHE_HOME/com.quorvale.desktop
std::string state_dir();   // $XDG_STATE_HOME/com.quorvale.desktop
std::string runtime_dir(); // $XDG_RUNTIME_DIR/com.quorvale.desktop (falls back to the cache dir)

// mkdir -p with owner-only permissions on the directories it creates; false on failure.
bool ensure_dir(const std::string& dir);

}  // namespace qv::paths
