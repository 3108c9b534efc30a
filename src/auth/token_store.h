#pragma once
// The sign-in tokens the shell keeps for the pages: the access token and its expiry in memory,
// the refresh token in an owner-only file of the application's data directory.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace qv {

class Registry;

class TokenState {
 public:
  void save(std::string token, std::string expires);
  void clear();
  std::pair<std::optional<std::string>, std::optional<std::string>> get() const;
  // Whether a page has stored an access token (the expiry is not looked at).
  bool has_token() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> token_;
  std::optional<std::string> expires_;
};

// The process-wide store, created empty on first use.
TokenState& token_state();

namespace refresh_token {

inline constexpr const char* kFileName = "refresh-token";
inline constexpr const char* kStagingName = "refresh-token.staging";

// Each returns an error text (a fixed prefix and the system's text) or nothing on success.
// The file is created owner-only in an owner-only directory before the token is written, then
// renamed over the previous one, so no reader ever sees a partial or world-readable token.
std::optional<std::string> save_in_dir(const std::string& dir, const std::string& token);
std::optional<std::string> clear_in_dir(const std::string& dir);
// The stored token (trimmed) or nothing; `error` is set when the file exists but cannot be read.
std::optional<std::string> read_in_dir(const std::string& dir, std::optional<std::string>& error);

}  // namespace refresh_token

// save_token, get_token, clear_token, save_refresh_token, get_refresh_token, clear_refresh_token.
// `dir` resolves the directory of the refresh-token file (the application's data directory).
void register_token_commands(Registry& reg, std::function<std::string()> dir);

}  // namespace qv
