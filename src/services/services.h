#pragma once
// The native services the pages call: the token store, upload sessions, HTTP, WebSocket, files,
// the save dialog, the URL opener and the process commands.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace qv {

class Registry;
class WebShell;

struct ServiceHooks {
  // Ends the main loop with an exit code.
  std::function<void(int)> request_exit;
};

void register_native_services(Registry& reg, WebShell* shell, ServiceHooks hooks);

// The app-origin requests of the services (streamed HTTP bodies); false when `path` is not one.
// Main thread; `window` is the label of the requesting first-party window.
bool serve_internal_request(WebKitURISchemeRequest* request, const std::string& window, const std::string& path);

// The server the uploads may go to: the QV_API_BASE build setting (test builds may replace it
// with QV_TEST_API_BASE from the environment, for servers on loopback).
std::string api_base();

}  // namespace qv
