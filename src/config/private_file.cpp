#include "config/private_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {

std::optional<std::string> write_private_file(const std::string& dir, const std::string& name, const std::string& staging_name,
                                              std::string_view bytes, const std::string& rename_prefix) {
  auto sys = [](int err) { return std::string(std::strerror(err)); };
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return "create_dir_all: " + sys(errno);
  // The directory may predate us with looser permissions.
  if (::chmod(dir.c_str(), 0700) != 0) return "create_dir_all: " + sys(errno);

  const std::string target = dir + "/" + name;
  const std::string staging = dir + "/" + staging_name;
  struct stat st;
  if (::lstat(staging.c_str(), &st) == 0 && ::unlink(staging.c_str()) != 0) return "remove stale staging: " + sys(errno);

  // Owner-only from the moment it exists; O_EXCL|O_NOFOLLOW so nothing planted at that name is reused.
  int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "create staging: " + sys(errno);

  auto fail = [&](const std::string& prefix, int err) -> std::optional<std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(staging.c_str());  // nothing partial is left behind
    return prefix + sys(err);
  };

  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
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
  if (::rename(staging.c_str(), target.c_str()) != 0) return fail(rename_prefix, errno);
  // Make the rename itself durable; a failure here does not undo a completed replacement.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

std::optional<std::string> read_private_file(const std::string& path, const std::string& prefix, std::optional<std::string>& error) {
  error.reset();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = prefix + std::strerror(errno);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = prefix + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace qv
