#include "auth/token_store.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "registry/registry.h"

namespace qv {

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

std::string trim(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool exists_no_follow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> clear_in_dir(const std::string& dir) {
  for (const char* name : {kFileName, kStagingName}) {
    std::string path = dir + "/" + name;
    if (!exists_no_follow(path)) continue;
    if (::unlink(path.c_str()) != 0) return "remove token: " + sys_error(errno);
  }
  return std::nullopt;
}

std::optional<std::string> save_in_dir(const std::string& dir, const std::string& token) {
  if (trim(token).empty()) return clear_in_dir(dir);

  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return "create_dir_all: " + sys_error(errno);
  // The directory may predate us with looser permissions: the token lives only in an owner-only one.
  if (::chmod(dir.c_str(), 0700) != 0) return "create_dir_all: " + sys_error(errno);

  const std::string target = dir + "/" + kFileName;
  const std::string staging = dir + "/" + kStagingName;

  if (exists_no_follow(staging) && ::unlink(staging.c_str()) != 0) return "remove stale staging: " + sys_error(errno);

  // Owner-only from the moment it exists; O_EXCL|O_NOFOLLOW so nothing planted at that name is reused.
  int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "create staging: " + sys_error(errno);

  auto fail = [&](const char* prefix, int err) -> std::optional<std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(staging.c_str());  // a partial token is never left behind
    return std::string(prefix) + sys_error(err);
  };

  size_t off = 0;
  while (off < token.size()) {
    ssize_t n = ::write(fd, token.data() + off, token.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write staging: ", errno);
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync staging: ", errno);
  // The umask may have narrowed the mode further; the file ends exactly owner read-write.
  if (::fchmod(fd, 0600) != 0) return fail("chmod staging: ", errno);
  if (::close(fd) != 0) {
    fd = -1;
    return fail("write staging: ", errno);
  }
  fd = -1;
  if (::rename(staging.c_str(), target.c_str()) != 0) return fail("rename token: ", errno);
  // Make the rename itself durable; a failure here does not undo a completed replacement.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

std::optional<std::string> read_in_dir(const std::string& dir, std::optional<std::string>& error) {
  error.reset();
  const std::string path = dir + "/" + kFileName;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = "read token: " + sys_error(errno);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "read token: " + sys_error(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    error = "read token: stream did not contain valid UTF-8";
    return std::nullopt;
  }
  std::string trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace refresh_token

void register_token_commands(Registry& reg, std::function<std::string()> dir_fn) {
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
