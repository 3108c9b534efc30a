// The fake notification daemon as a program, for the end-to-end tests: it takes the session bus's
// name, prints one line per Notify and ends when its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "fake_notification_server.h"

int main(int argc, char** argv) {
  bool markup = !(argc > 1 && std::strcmp(argv[1], "--no-markup") == 0);
  qv::fakes::FakeNotificationServer server(markup, [](const qv::fakes::Notice& n) {
    nlohmann::json j = {{"appName", n.app_name}, {"summary", n.summary}, {"body", n.body}};
    std::printf("[fake-notify] notify %s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
  });
  if (!server.running()) {
    std::fprintf(stderr, "[fake-notify] could not take the name: %s\n", server.error().c_str());
    return 1;
  }
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::printf("[fake-notify] ready pid=%d bus=%s\n", static_cast<int>(getpid()), bus ? bus : "");
  std::fflush(stdout);
  char buf[256];
  while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
  }
  return 0;
}
