/*
 * Carries out the pages' file commands with plain POSIX calls. Each command first passes through
 * resolve, which yields a canonical Target or throws, and then works on that path alone. File
 * contents travel as base64 text in both directions, and a failed system call becomes a
 * CommandError that names the path and the system's reason.
 */
#include "services/fs_service.h"

#include <fcntl.h>
#include <ftw.h>
#include <glib.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "registry/registry.h"
#include "services/base64.h"

namespace qv {

namespace {

// Only Write changes the outcome in resolve, by admitting picked files; the other values are
// treated alike.
enum class Op { Read, Write, Mkdir, Exists, Remove };

struct Target {
  std::string path;       // canonical
  std::string app_data;   // canonical
  bool in_app_data = false;
};

std::string sys(int err) { return std::strerror(err); }

std::optional<std::string> opt_text(const Json& options, const char* key, const Args& args) {
  if (!options.is_object() || !options.contains(key) || options[key].is_null()) return std::nullopt;
  if (!options[key].is_string()) args.fail("options", std::string(key) + " must be a string");
  return options[key].get<std::string>();
}

bool opt_bool(const Json& options, const char* key, bool fallback, const Args& args) {
  if (!options.is_object() || !options.contains(key) || options[key].is_null()) return fallback;
  if (!options[key].is_boolean()) args.fail("options", std::string(key) + " must be a boolean");
  return options[key].get<bool>();
}

Json options_of(const Call& c) {
  const Json& raw = c.args.raw();
  if (!raw.is_object() || !raw.contains("options") || raw.at("options").is_null()) return Json::object();
  return c.args.object("options");
}

// Resolves and checks the page's path for one operation; throws the page's error when refused.
Target resolve(Call& c, Op op, const std::function<std::string()>& app_data_dir, const fsscope::PickedPaths& picked) {
  std::string raw = c.args.text("path");
  Json options = options_of(c);
  auto base = opt_text(options, "baseDir", c.args);
  std::string dir = app_data_dir ? app_data_dir() : std::string();
  // Creating the directory on demand lets the first command of a fresh installation work, and
  // realpath below needs it to exist.
  if (dir.empty() || g_mkdir_with_parents(dir.c_str(), 0700) != 0) throw CommandError("the data directory is unavailable");
  char buf[PATH_MAX];
  // The root must be canonical as well: if it were reached through a symlink, no canonical target
  // would ever lie below it by text.
  if (!::realpath(dir.c_str(), buf)) throw CommandError("the data directory is unavailable");
  Target t;
  t.app_data = buf;
  std::string err;
  auto joined = fsscope::resolve_page_path(raw, base, t.app_data, err);
  if (!joined) throw CommandError("invalid path: " + err);
  auto canon = fsscope::canonicalise(*joined, err);
  if (!canon) throw CommandError("forbidden path: " + raw + " (" + err + ")");
  t.path = *canon;
  // Strictly below the data directory: the directory itself is never written, listed or removed.
  t.in_app_data = t.path != t.app_data && fsscope::is_within(t.path, t.app_data);
  // A call without a grant is refused, wherever the path leads.
  bool granted = c.grant() && c.grant()->allows_path(t.path, t.app_data);
  // Two conditions must hold: the grant covers the path, and the path is below the data directory
  // or is a picked file being written. A picked file outside that directory can therefore be
  // written but not read back, tested or removed.
  bool allowed = granted && (t.in_app_data || (op == Op::Write && picked.contains(c.window(), t.path)));
  if (!allowed) throw CommandError("forbidden path: " + raw);
  return t;
}

// Callback for nftw. A non-zero result stops the walk and becomes nftw's own result, so the
// positive errno reaches the caller intact. FTW_DP marks a directory whose contents have already
// been visited, so rmdir finds it empty.
int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
  int rc = (type == FTW_DP) ? ::rmdir(path) : ::unlink(path);
  return rc == 0 ? 0 : errno;
}

}  // namespace

void register_fs_commands(Registry& reg, fsscope::PickedPaths& picked, std::function<std::string()> app_data_dir) {
  reg.plugin_task("fs", "read_file", [&picked, app_data_dir](Call& c) {
    Target t = resolve(c, Op::Read, app_data_dir, picked);
    // O_NOFOLLOW makes the open fail if the last component has become a symlink since resolve
    // looked at it.
    int fd = ::open(t.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw CommandError("failed to open file at path: " + t.path + " with error: " + sys(errno));
    std::string data;
    struct stat st;
    // The size is only a hint to save reallocations; the loop reads until end of file, however the
    // length changes meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) data.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Saved first because close may overwrite errno.
        int e = errno;
        ::close(fd);
        throw CommandError("failed to read file at path: " + t.path + " with error: " + sys(e));
      }
      if (n == 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return Json(b64::encode(data));
  });

  reg.plugin_task("fs", "write_file", [&picked, app_data_dir](Call& c) {
    Target t = resolve(c, Op::Write, app_data_dir, picked);
    std::string data;
    // Decoding comes before the open, since O_TRUNC would already have emptied the file by the
    // time bad data was noticed.
    if (auto err = b64::decode_into(c.args.text("data"), data)) c.args.fail("data", "not valid base64: " + *err);
    Json options = options_of(c);
    bool append = opt_bool(options, "append", false, c.args);
    bool create = opt_bool(options, "create", true, c.args);
    // With neither option given, the file is created if missing and replaced if present.
    int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC) | (create ? O_CREAT : 0);
    // Our own files stay private; a file the user saved elsewhere gets the usual permissions.
    int fd = ::open(t.path.c_str(), flags, t.in_app_data ? 0600 : 0666);
    if (fd < 0) throw CommandError("failed to open file at path: " + t.path + " with error: " + sys(errno));
    size_t off = 0;
    // write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // remaining 6.
    while (off < data.size()) {
      ssize_t n = ::write(fd, data.data() + off, data.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int e = errno;
        ::close(fd);
        throw CommandError("failed to write file at path: " + t.path + " with error: " + sys(e));
      }
      off += static_cast<size_t>(n);
    }
    // Some file systems report a delayed write error only at close, so its result counts as part
    // of the write.
    if (::close(fd) != 0) throw CommandError("failed to write file at path: " + t.path + " with error: " + sys(errno));
    return Json(nullptr);
  });

  reg.plugin_task("fs", "mkdir", [&picked, app_data_dir](Call& c) {
    Target t = resolve(c, Op::Mkdir, app_data_dir, picked);
    bool recursive = opt_bool(options_of(c), "recursive", false, c.args);
    // The recursive form also succeeds when the directory already exists; plain mkdir fails then,
    // and also when the parent is missing.
    int rc = recursive ? g_mkdir_with_parents(t.path.c_str(), 0700) : ::mkdir(t.path.c_str(), 0700);
    if (rc != 0) throw CommandError("failed to create directory at path: " + t.path + " with error: " + sys(errno));
    return Json(nullptr);
  });

  reg.plugin_task("fs", "exists", [&picked, app_data_dir](Call& c) {
    Target t = resolve(c, Op::Exists, app_data_dir, picked);
    struct stat st;
    // Any lstat failure answers false, not just a missing entry.
    return Json(::lstat(t.path.c_str(), &st) == 0);
  });

  reg.plugin_task("fs", "remove", [&picked, app_data_dir](Call& c) {
    Target t = resolve(c, Op::Remove, app_data_dir, picked);
    bool recursive = opt_bool(options_of(c), "recursive", false, c.args);
    struct stat st;
    if (::lstat(t.path.c_str(), &st) != 0)
      throw CommandError("failed to remove path: " + t.path + " with error: " + sys(errno));
    int rc;
    // FTW_DEPTH visits children before their directory, and FTW_PHYS reports symlinks instead of
    // following them, so a link is unlinked and its target stays. Without recursive, rmdir refuses
    // a directory that is not empty.
    if (S_ISDIR(st.st_mode))
      rc = recursive ? ::nftw(t.path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) : ::rmdir(t.path.c_str());
    else
      rc = ::unlink(t.path.c_str());
    if (rc != 0) {
      // A positive rc is the errno from remove_entry; -1 comes from the system call or from nftw
      // itself, with the reason in errno.
      int e = rc > 0 ? rc : errno;
      throw CommandError("failed to remove path: " + t.path + " with error: " + sys(e));
    }
    return Json(nullptr);
  });
}

}  // namespace qv
