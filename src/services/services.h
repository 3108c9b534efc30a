#pragma once
// The native services the pages call: the token store, upload sessions, HTTP, WebSocket, files,
// the save dialog, the URL opener and the process commands.
#include <functional>
#include <string>

namespace qv {

class Registry;
class WebShell;

struct ServiceHooks {
  // Ends the main loop with an exit code.
  std::function<void(int)> request_exit;
  // Ends the main loop like an exit, then starts the program again.
  std::function<void()> request_restart;
};

void register_native_services(Registry& reg, WebShell* shell, ServiceHooks hooks);

// The server the uploads may go to: the QV_API_BASE build setting (test builds may replace it
// with QV_TEST_API_BASE from the environment, for servers on loopback).
std::string api_base();

}  // namespace qv
