/*
 * Keeps the access token with its expiry in a mutex-guarded object and the refresh token in a
 * file, and registers the commands through which pages save, read and clear them. The file
 * functions return error texts, which the commands turn into CommandError.
 */
#include "auth/token_store.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/private_file.h"
#include "registry/registry.h"

namespace qv {

// Both values change under one lock, so a reader cannot get a new token with an old expiry.
void TokenState::save(std::string token, std::string expires) {
  std::lock_guard lock(mu_);
  token_ = std::move(token);
  expires_ = std::move(expires);
}

void TokenState::clear() {
  std::lock_guard lock(mu_);
  token_.reset();
  expires_.reset();
}

std::pair<std::optional<std::string>, std::optional<std::string>> TokenState::get() const {
  std::lock_guard lock(mu_);
  return {token_, expires_};
}

bool TokenState::has_token() const {
  std::lock_guard lock(mu_);
  return token_.has_value();
}

TokenState& token_state() {
  static TokenState state;
  return state;
}

namespace refresh_token {

namespace {

std::string sys_error(int err) { return std::strerror(err); }

// Cuts ASCII white space at both ends: for " ab\n" b is 1 and e is 2, which gives "ab". A blank
// text gives an empty one.
std::string trim(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// lstat looks at a symbolic link itself, so a link whose target is gone still counts and gets
// unlinked.
bool exists_no_follow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> clear_in_dir(const std::string& dir) {
  // The staging file goes too, since an interrupted save could leave a token in it. The first
  // failed unlink ends the loop.
  for (const char* name : {kFileName, kStagingName}) {
    std::string path = dir + "/" + name;
    if (!exists_no_follow(path)) continue;
    if (::unlink(path.c_str()) != 0) return "remove token: " + sys_error(errno);
  }
  return std::nullopt;
}

std::optional<std::string> save_in_dir(const std::string& dir, const std::string& token) {
  // Saving a blank token means clearing. Any other token is written as given, and read_in_dir
  // trims it.
  if (trim(token).empty()) return clear_in_dir(dir);
  return write_private_file(dir, kFileName, kStagingName, token, "rename token: ");
}

std::optional<std::string> read_in_dir(const std::string& dir, std::optional<std::string>& error) {
  auto read = read_private_file(dir + "/" + kFileName, "read token: ", error);
  if (!read) return std::nullopt;
  const std::string& text = *read;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    error = "read token: stream did not contain valid UTF-8";
    return std::nullopt;
  }
  std::string trimmed = trim(text);
  // A file with nothing but white space counts as no token, not as an error.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace refresh_token

void register_token_commands(Registry& reg, std::function<std::string()> dir_fn) {
  // Resolves the directory at each call, not at registration. An empty result throws before any
  // file is touched.
  auto dir = [dir_fn]() {
    std::string d = dir_fn ? dir_fn() : std::string();
    if (d.empty()) throw CommandError("app_local_data_dir: no data directory could be resolved");
    return d;
  };
  reg.immediate("save_token", [](Call& c) {
    auto token = c.args.text("token");
    auto expires = c.args.text("expires");
    token_state().save(std::move(token), std::move(expires));
    return Json(nullptr);
  });
  reg.immediate("get_token", [](Call&) {
    auto [token, expires] = token_state().get();
    // The array has two places, token then expiry, with null for a value not stored.
    Json out = Json::array();
    out.push_back(token ? Json(*token) : Json(nullptr));
    out.push_back(expires ? Json(*expires) : Json(nullptr));
    return out;
  });
  reg.immediate("clear_token", [](Call&) {
    token_state().clear();
    return Json(nullptr);
  });
  reg.immediate("save_refresh_token", [dir](Call& c) {
    auto token = c.args.text("token");
    if (auto err = refresh_token::save_in_dir(dir(), token)) throw CommandError(*err);
    return Json(nullptr);
  });
  reg.immediate("get_refresh_token", [dir](Call&) {
    std::optional<std::string> err;
    auto token = refresh_token::read_in_dir(dir(), err);
    if (err) throw CommandError(*err);
    return token ? Json(*token) : Json(nullptr);
  });
  reg.immediate("clear_refresh_token", [dir](Call&) {
    if (auto err = refresh_token::clear_in_dir(dir())) throw CommandError(*err);
    return Json(nullptr);
  });
}

}  // namespace qv
