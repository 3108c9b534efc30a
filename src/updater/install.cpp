/*
 * Puts a downloaded package in place, or keeps it for the user when the app cannot replace itself.
 * Only the AppImage branch can report success; the fallback returns an error text even when the
 * package was saved, because the running app has not been updated. Both branches can use
 * copy_file, which leaves no partial file behind when a copy fails.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::updater {

namespace {

std::string sys(int err) { return std::strerror(err); }

// Copies `from` into a new file `to` with `mode`, flushed to disk.
std::optional<std::string> copy_file(const std::string& from, const std::string& to, mode_t mode) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return "cannot read the package: " + sys(errno);
  ::unlink(to.c_str());
  // The unlink clears a leftover from an earlier run; O_EXCL then insists that the file is newly
  // made here.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    // Kept first, because the close may overwrite errno.
    int e = errno;
    ::close(in);
    return "cannot create " + to + ": " + sys(e);
  }
  std::optional<std::string> err;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = "cannot read the package: " + sys(errno);
      break;
    }
    if (n == 0) break;
    // A write may take only part of the buffer: if 40000 of 65536 bytes go out, the next round
    // sends the other 25536 from offset 40000.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        err = "disk write failed: " + sys(errno);
        break;
      }
      off += w;
    }
    if (err) break;
  }
  // The mode given to open is cut by the umask: 0755 under 077 gives 0700. This sets it exactly.
  if (!err && ::fchmod(out, mode) != 0) err = "disk: " + sys(errno);
  if (!err && ::fsync(out) != 0) err = "disk sync failed: " + sys(errno);
  ::close(in);
  // Close can still report a late write error; an earlier error takes precedence.
  if (::close(out) != 0 && !err) err = "disk write failed: " + sys(errno);
  if (err) ::unlink(to.c_str());
  return err;
}

bool writable_appimage(const std::string& path) {
  if (path.empty() || !g_path_is_absolute(path.c_str())) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  gchar* dir = g_path_get_dirname(path.c_str());
  // Renaming over the file changes its folder's entries, so the folder must be writable as well.
  bool ok = ::access(path.c_str(), W_OK) == 0 && ::access(dir, W_OK) == 0;
  g_free(dir);
  return ok;
}

}  // namespace

std::optional<std::string> install_package(const std::string& package, const std::string& file_name, const InstallTarget& target) {
  if (writable_appimage(target.appimage)) {
    // Staged in the same folder so that the rename stays on one file system and swaps the file in
    // one step: the path holds the old app or the new one, never half of either.
    std::string staging = target.appimage + ".update-staging";
    if (auto err = copy_file(package, staging, 0755)) return "install-failed: " + *err;
    if (::rename(staging.c_str(), target.appimage.c_str()) != 0) {
      int e = errno;
      ::unlink(staging.c_str());
      return "install-failed: cannot replace " + target.appimage + ": " + sys(e);
    }
    gchar* dir = g_path_get_dirname(target.appimage.c_str());
    // Flushes the folder so the rename itself survives a crash. The new file is already in place,
    // so a failure here does not undo the success.
    int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    g_free(dir);
    return std::nullopt;
  }
  if (target.download_dir.empty() || g_mkdir_with_parents(target.download_dir.c_str(), 0755) != 0)
    return "install-failed: not an AppImage install, and there is no download folder to keep the package in";
  std::string dest = target.download_dir + "/" + file_name;
  if (::rename(package.c_str(), dest.c_str()) != 0) {
    // Another file system: copy it over instead.
    if (auto err = copy_file(package, dest, 0644)) return "install-failed: " + *err;
    ::unlink(package.c_str());
  }
  return "install-failed: not an AppImage install; package saved to " + dest;
}

}  // namespace qv::updater
