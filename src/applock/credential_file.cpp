/*
 * Keeps one opaque byte record in a directory and exposes it as three commands. load, save and
 * clear report failure as text, and the command handlers turn that text into a CommandError, so
 * the page gets either a result or an error. The directory is resolved anew for each command, not
 * when the commands are registered.
 */
#include "applock/credential_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/private_file.h"
#include "registry/registry.h"

namespace qv::applock {

namespace {

std::string sys(int err) { return std::strerror(err); }

// Uses lstat, so a symbolic link counts as present even when its target is gone, and unlink then
// removes the link itself.
bool exists_no_follow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> load(const std::string& dir, std::optional<std::string>& error) {
  auto read = read_private_file(dir + "/" + kFileName, "read credential: ", error);
  if (!read) return std::nullopt;
  return std::vector<uint8_t>(read->begin(), read->end());
}

std::optional<std::string> save(const std::string& dir, const std::vector<uint8_t>& bytes) {
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return write_private_file(dir, kFileName, kStagingName, view, "rename credential: ");
}

std::optional<std::string> clear(const std::string& dir) {
  const std::string target = dir + "/" + kFileName;
  const std::string staging = dir + "/" + kStagingName;
  // An absent file is no error, so clearing twice succeeds; if the record cannot be removed, the
  // staging file is not touched.
  if (exists_no_follow(target) && ::unlink(target.c_str()) != 0) return "remove credential: " + sys(errno);
  if (exists_no_follow(staging) && ::unlink(staging.c_str()) != 0) return "remove staging: " + sys(errno);
  return std::nullopt;
}

void register_commands(Registry& reg, std::function<std::string()> dir_fn) {
  auto dir = [dir_fn]() {
    std::string d = dir_fn ? dir_fn() : std::string();
    if (d.empty()) throw CommandError("app_local_data_dir: no data directory could be resolved");
    return d;
  };
  reg.immediate("app_lock_load", [dir](Call&) {
    std::optional<std::string> error;
    auto bytes = load(dir(), error);
    if (error) throw CommandError(*error);
    // No bytes and no error is answered with null, which the page can tell from the empty array of
    // an empty record.
    if (!bytes) return Json(nullptr);
    Json out = Json::array();
    for (uint8_t b : *bytes) out.push_back(b);
    return out;
  });
  reg.immediate("app_lock_save", [dir](Call& c) {
    auto bytes = c.args.bytes("bytes");
    if (auto err = save(dir(), bytes)) throw CommandError(*err);
    return Json(nullptr);
  });
  reg.immediate("app_lock_clear", [dir](Call&) {
    if (auto err = clear(dir())) throw CommandError(*err);
    return Json(nullptr);
  });
}

}  // namespace qv::applock
