#pragma once
// The app lock's credential record on this device: the page's bytes, stored as they came, in
// "app-lock-credential.json" of the application's data directory. The shell never reads them.
// Unlike a plain settings file, it is owner-only from creation in an owner-only directory: salt and
// hash of a six-digit PIN give the PIN away to anyone who can read them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class Registry;

namespace applock {

inline constexpr const char* kFileName = "app-lock-credential.json";
inline constexpr const char* kStagingName = "app-lock-credential.json.staging";

// Each answers an error text (a fixed prefix and the system's text) or nothing.
std::optional<std::vector<uint8_t>> load(const std::string& dir, std::optional<std::string>& error);
std::optional<std::string> save(const std::string& dir, const std::vector<uint8_t>& bytes);
std::optional<std::string> clear(const std::string& dir);

// app_lock_load, app_lock_save {bytes}, app_lock_clear; `dir` resolves the data directory
// (empty: "app_local_data_dir: ...").
void register_commands(Registry& reg, std::function<std::string()> dir);

}  // namespace applock
}  // namespace qv
