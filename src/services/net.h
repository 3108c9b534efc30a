#pragma once
// The network thread: one GLib loop of its own with the shell's one SoupSession. Every libsoup
// object lives and is used on this thread; commands hand work to it with `post` and answer
// through their Responder, which is safe from any thread.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <functional>
#include <string>

#include "services/net_timeouts.h"

namespace qv::net {

// Runs `fn` on the network thread (started on first use).
void post(std::function<void()> fn);
bool on_net_thread();

// Only on the network thread.
SoupSession* session();
GMainContext* context();

// Cancels a call when it does not connect in time or stays silent too long. Lives on the network
// thread; `touch` on any progress, `connected` once the request is on the wire.
class Watchdog {
 public:
  Watchdog(GCancellable* cancellable, Timeouts t);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void connected();
  void touch();
  // Stops the idle timer while nothing is awaited (e.g. the page has not asked for more body).
  void pause();
  void stop();
  // Why the call was cancelled by us, or empty.
  const std::string& reason() const { return reason_; }
  // Watches a message's connection events, writes and header arrival.
  void watch(SoupMessage* msg);

 private:
  void arm(unsigned ms, const char* why);
  void disarm();
  static gboolean fire(gpointer self);

  GCancellable* cancellable_;
  Timeouts t_;
  GSource* timer_ = nullptr;
  bool connected_ = false;
  // While the idle timer runs, progress only moves this deadline (monotonic µs): a body goes out in
  // 8 KiB writes, and a fresh timer source per write cost a source made and destroyed each time.
  bool idle_armed_ = false;
  gint64 idle_deadline_ = 0;
  std::string pending_reason_;
  std::string reason_;
  SoupMessage* msg_ = nullptr;
};

// A GError's text, or the watchdog's reason when it caused the cancellation.
std::string error_text(const GError* err, const Watchdog* wd);

}  // namespace qv::net
