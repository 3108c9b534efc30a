#include "services/process_service.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "registry/registry.h"

namespace qv {

namespace {

std::vector<std::string> own_argv() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      out.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

}  // namespace

std::string exec_self_again() {
  std::vector<std::string> args = own_argv();
  std::string program = "/proc/self/exe";
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage && ::access(appimage, X_OK) == 0) program = appimage;
  if (args.empty()) args.push_back(program);
  std::fflush(nullptr);
  // The new image takes over the single-instance socket (its listener closes on exec) and the web
  // processes end with their connection.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return std::string("Failed to restart: ") + std::strerror(errno);
}

void register_process_commands(Registry& reg, std::function<void(int)> request_exit, std::function<void()> request_restart) {
  reg.plugin_immediate("process", "exit", [request_exit](Call& c) {
    const Json& raw = c.args.raw();
    int code = 0;
    if (raw.is_object() && raw.contains("code") && !raw.at("code").is_null()) {
      int64_t v = c.args.i64("code");
      if (v < INT32_MIN || v > INT32_MAX) c.args.fail("code", "invalid value: integer `" + std::to_string(v) + "`, expected i32");
      code = static_cast<int>(v);
    }
    Responder r = c.defer();
    r.resolve(Json(nullptr));
    request_exit(code);
    return Json(nullptr);
  });

  reg.plugin_immediate("process", "restart", [request_restart](Call& c) -> Json {
    // Open editors are flushed by the quit handshake first; the new image starts after the loop ends.
    Responder r = c.defer();
    r.resolve(Json(nullptr));
    request_restart();
    return Json(nullptr);
  });
}

}  // namespace qv
