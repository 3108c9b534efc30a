/*
 * Keeps a table from upload id to staging file and lets a caller fill that file piece by piece. An
 * upload goes through begin, which creates the empty file and its table entry, then chunk or
 * append, which add bytes at the end, then take or abort, which remove the entry. The table and
 * the broken_ flag are shared under mu_, while file writes run outside that lock. After take the
 * file is the caller's to delete; abort deletes it itself. A separate check compares an upload URL
 * with the API base.
 */
#include "upload/upload_sessions.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "registry/args.h"
#include "services/base64.h"

namespace qv {

namespace {

std::string sys_error(int err) { return std::strerror(err); }

// The id is the process id, the clock in nanoseconds and 32 hex digits, joined by dashes; the
// buffer holds those 32 and the terminating zero.
std::string new_upload_id() {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  if (ns < 0) ns = 0;
  // The random tail makes staging names unguessable to other local users and programs.
  char rnd[33];
  std::snprintf(rnd, sizeof rnd, "%08x%08x%08x%08x", g_random_int(), g_random_int(), g_random_int(), g_random_int());
  return std::to_string(::getpid()) + "-" + std::to_string(ns) + "-" + rnd;
}

// A write may take part of the data: if 5 of 8 bytes go, the loop continues with the last 3. On
// false, errno still holds the reason for the caller.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

UploadSessions::UploadSessions(std::function<std::string()> cache_dir) : cache_dir_(std::move(cache_dir)) {}

// Runs f under mu_. A CommandError is an ordinary refusal and leaves the table usable. The mutex
// is not recursive, so f must not call contains, abort or another locked method.
template <typename F>
auto UploadSessions::locked(F&& f) -> decltype(f()) {
  std::lock_guard lock(mu_);
  if (broken_) throw CommandError("upload sessions poisoned");
  try {
    return f();
  } catch (const CommandError&) {
    throw;
  } catch (...) {
    // A failure in the middle of a table change leaves it in doubt for the rest of the run.
    broken_ = true;
    throw CommandError("upload sessions poisoned");
  }
}

std::string UploadSessions::staging_dir() const {
  std::string cache = cache_dir_ ? cache_dir_() : std::string();
  if (cache.empty()) return {};
  return cache + "/pending-uploads";
}

void UploadSessions::sweep() {
  std::string dir = staging_dir();
  if (dir.empty()) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    // lstat looks at the entry itself, so a symlink is removed without touching its target;
    // directories stay.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(d);
}

std::string UploadSessions::begin() {
  std::string id = new_upload_id();
  std::string cache = cache_dir_ ? cache_dir_() : std::string();
  if (cache.empty()) throw CommandError("no cache dir: the cache directory could not be resolved");
  std::string dir = cache + "/pending-uploads";
  // The chmod is needed because creating a directory leaves the mode of an existing one as it was.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 || ::chmod(dir.c_str(), 0700) != 0)
    throw CommandError("create upload dir: " + sys_error(errno));
  std::string path = dir + "/" + id + ".bin";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw CommandError("create upload file: " + sys_error(errno));
  ::close(fd);
  locked([&] {
    sessions_[id] = path;
    return 0;
  });
  return id;
}

void UploadSessions::chunk(const std::string& id, std::string_view base64) {
  // Refuses an unknown id before the decoding work. append looks the id up again, since the
  // session may end in between.
  if (!contains(id)) throw CommandError("unknown upload");
  std::vector<uint8_t> bytes;
  // Four base64 characters carry three bytes, so 8 characters reserve room for 6.
  bytes.reserve(base64.size() / 4 * 3);
  if (auto err = b64::decode_into(base64, bytes)) throw CommandError("bad chunk: " + *err);
  append(id, bytes.data(), bytes.size());
}

void UploadSessions::append(const std::string& id, const uint8_t* data, size_t size) {
  std::string path = locked([&] {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) throw CommandError("unknown upload");
    return it->second;
  });
  // Without O_CREAT, a file removed since the lookup makes this fail instead of coming back.
  // O_APPEND puts the bytes at the end, so the order of calls is the order in the file.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw CommandError("open upload file: " + sys_error(errno));
  bool ok = write_all(fd, data, size);
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (!ok) throw CommandError("write upload file: " + sys_error(err));
}

// Lookup and removal share one lock, so of two calls with the same id just one gets the path.
std::string UploadSessions::take(const std::string& id) {
  return locked([&] {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) throw CommandError("unknown upload");
    std::string path = std::move(it->second);
    sessions_.erase(it);
    return path;
  });
}

void UploadSessions::abort(const std::string& id) {
  // Takes the mutex directly because locked() would throw on a broken table; here that case simply
  // returns.
  std::lock_guard lock(mu_);
  if (broken_) return;
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  ::unlink(it->second.c_str());
  sessions_.erase(it);
}

bool UploadSessions::contains(const std::string& id) {
  std::lock_guard lock(mu_);
  return sessions_.count(id) != 0;
}

namespace {

struct Origin {
  std::string scheme, host, path, query;
  int port = -1;
  bool has_userinfo = false;
  bool has_fragment = false;
};

std::optional<Origin> parse_origin(std::string_view url) {
  GUri* u = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return std::nullopt;
  Origin o;
  o.scheme = g_uri_get_scheme(u) ? g_uri_get_scheme(u) : "";
  for (auto& c : o.scheme) c = static_cast<char>(g_ascii_tolower(c));
  const char* host = g_uri_get_host(u);
  o.host = host ? host : "";
  for (auto& c : o.host) c = static_cast<char>(g_ascii_tolower(c));
  o.port = g_uri_get_port(u);
  // Fills in the scheme's default port, so an https URL without a port equals one that spells out
  // 443.
  if (o.port < 0) o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : -1;
  o.path = g_uri_get_path(u) ? g_uri_get_path(u) : "";
  o.query = g_uri_get_query(u) ? g_uri_get_query(u) : "";
  o.has_userinfo = g_uri_get_userinfo(u) != nullptr;
  o.has_fragment = g_uri_get_fragment(u) != nullptr;
  g_uri_unref(u);
  return o;
}

bool is_loopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

}  // namespace

bool is_allowed_upload_url(std::string_view url, std::string_view api_base) {
  auto u = parse_origin(url);
  auto b = parse_origin(api_base);
  if (!u || !b || u->host.empty() || u->has_userinfo || u->has_fragment) return false;
  if (u->scheme != "https" && !(u->scheme == "http" && is_loopback(u->host))) return false;
  // Trailing slashes go before the suffix is added: a base path of "/qv/" gives
  // "/qv/upload/attachment", without a double slash.
  std::string base_path = b->path;
  while (!base_path.empty() && base_path.back() == '/') base_path.pop_back();
  if (u->scheme != b->scheme || u->host != b->host || u->port != b->port) return false;
  if (u->path == base_path + "/upload/attachment") return true;
  // An import archive: the jobs address with exactly one source, one of the importer's own.
  static constexpr std::string_view kImportSources[] = {"obsidian", "typora", "siyuan", "bear",
                                                         "flomo",    "evernote", "markdown"};
  if (u->path != base_path + "/api/v1/import/jobs") return false;
  for (auto source : kImportSources) {
    // The whole query must match, so "source=bear" passes and "source=bear&x=1" does not.
    if (u->query == std::string("source=") + std::string(source)) return true;
  }
  return false;
}

}  // namespace qv
