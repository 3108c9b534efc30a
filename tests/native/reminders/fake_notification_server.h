#pragma once
// A stand-in for the desktop's notification daemon: org.freedesktop.Notifications on the session
// bus, on a connection and a thread of its own, recording every Notify.
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::fakes {

struct Notice {
  std::string app_name;
  std::string summary;
  std::string body;
};

class FakeNotificationServer {
 public:
  // `body_markup`: whether GetCapabilities lists "body-markup", as most servers do.
  explicit FakeNotificationServer(bool body_markup = true, std::function<void(const Notice&)> on_notify = {});
  ~FakeNotificationServer();  // gives the name up: later posts find no server
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  // Whether the server holds the name (false without a session bus).
  bool running() const { return running_; }
  std::string error() const { return error_; }
  std::vector<Notice> notices() const;
  void clear();
  // Whether GetCapabilities lists "body-markup" from now on.
  void set_body_markup(bool on) { body_markup_ = on; }
  // While set, Notify answers with an error, as a broken daemon would.
  void set_failing(bool on) { failing_ = on; }
  // Waits until at least `count` notices arrived; false on time-out.
  bool wait_for(size_t count, std::chrono::milliseconds timeout) const;

 private:
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer self);
  void run(std::function<void(bool)> ready);

  std::atomic<bool> body_markup_;
  std::atomic<bool> failing_{false};
  std::function<void(const Notice&)> on_notify_;
  bool running_ = false;
  std::string error_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Notice> notices_;
  uint32_t next_id_ = 1;
};

}  // namespace qv::fakes
