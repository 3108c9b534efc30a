#pragma once
// Chunked upload sessions: the page streams a file into an owner-only staging file, one base64
// chunk per command, then the shell posts it to the server in one multipart request.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class Registry;

class UploadSessions {
 public:
  // `dir` is the staging directory ("pending-uploads" in the cache directory); resolved on use so
  // a failure reaches the page as "no cache dir: ...".
  explicit UploadSessions(std::function<std::string()> cache_dir);

  // Removes every staging file left by an earlier run (none can belong to this one yet).
  void sweep();

  // Each throws CommandError with the page's text on failure.
  std::string begin();
  void chunk(const std::string& id, std::string_view base64);
  // The same with the bytes as they are (the byte route from the page).
  void append(const std::string& id, const uint8_t* data, size_t size);
  std::string take(const std::string& id);  // removes the session, returns its staging path
  void abort(const std::string& id);        // never fails

  bool contains(const std::string& id);
  std::string staging_dir() const;

 private:
  template <typename F>
  auto locked(F&& f) -> decltype(f());

  std::function<std::string()> cache_dir_;
  std::mutex mu_;
  std::map<std::string, std::string> sessions_;
  bool broken_ = false;
};

// Exactly the API origin's "/upload/attachment" (scheme, host and port compared as given by the
// build setting); nothing else receives the caller's headers and file.
bool is_allowed_upload_url(std::string_view url, std::string_view api_base);

// attachment_upload_begin / _chunk / _finish / _abort. `on_begin` (main thread) learns the window
// that starts an upload, for per-window set-up.
void register_upload_commands(Registry& reg, UploadSessions& sessions, std::function<std::string()> api_base,
                              std::function<void(const std::string&)> on_begin = {});

}  // namespace qv
