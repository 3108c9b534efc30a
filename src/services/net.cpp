/*
 * Runs a GLib main loop on a thread of its own, hands work to it, and cancels calls that take too
 * long there. The first use of the thread starts it and waits until its session exists. A Watchdog
 * begins with the connect timer, and the signals of the message it watches move it on to the idle
 * timer. When a timer runs out, the Watchdog stores a reason and cancels the call's GCancellable;
 * error_text later puts that reason in place of the plain cancellation error.
 */
#include "services/net.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qv::net {

namespace {

struct NetThread {
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  SoupSession* session = nullptr;
  std::thread thread;
  std::thread::id id;

  NetThread() {
    ctx = g_main_context_new();
    loop = g_main_loop_new(ctx, FALSE);
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    thread = std::thread([&] {
      // Makes `ctx` the thread's default before the session is created, so asynchronous work
      // started here reports back on this loop.
      g_main_context_push_thread_default(ctx);
      // Time-outs are ours (per call, streams excepted), so the session sets none.
      session = soup_session_new_with_options("max-conns", 64, "max-conns-per-host", 16, "timeout", 0u,
                                              "idle-timeout", 60u, "user-agent", "quorvale/" QV_VERSION, nullptr);
      id = std::this_thread::get_id();
      {
        std::lock_guard l(m);
        ready = true;
      }
      cv.notify_one();
      g_main_loop_run(loop);
    });
    std::unique_lock l(m);
    // Callers read `session` and `id` without a lock, so the constructor returns only once both
    // are set. The predicate covers a thread that was ready before this wait began.
    cv.wait(l, [&] { return ready; });
    thread.detach();  // lives as long as the process
  }
};

NetThread& instance() {
  // Never deleted: the detached thread goes on using the object until the process ends.
  static NetThread* t = new NetThread();
  return *t;
}

}  // namespace

// The function is boxed on the heap because GLib carries only a pointer; the destroy callback
// frees it after the run. Called on the network thread while its loop runs, `fn` runs at once,
// before post returns.
void post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      instance().ctx, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_net_thread() { return std::this_thread::get_id() == instance().id; }
SoupSession* session() { return instance().session; }
GMainContext* context() { return instance().ctx; }

Watchdog::Watchdog(GCancellable* cancellable, Timeouts t) : cancellable_(G_CANCELLABLE(g_object_ref(cancellable))), t_(t) {
  if (t_.connect_ms) arm(t_.connect_ms, "connect");
}

Watchdog::~Watchdog() {
  stop();
  g_object_unref(cancellable_);
}

// Replaces whichever timer is running, so at most one exists. `timer_` keeps its own reference
// next to the one the context takes on attaching.
void Watchdog::arm(unsigned ms, const char* why) {
  disarm();
  pending_reason_ = why;
  idle_armed_ = pending_reason_ == "idle";
  idle_deadline_ = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
  timer_ = g_timeout_source_new(ms);
  g_source_set_callback(timer_, &Watchdog::fire, this, nullptr);
  g_source_attach(timer_, g_main_context_get_thread_default() ? g_main_context_get_thread_default() : context());
}

void Watchdog::disarm() {
  idle_armed_ = false;
  if (timer_) {
    g_source_destroy(timer_);
    g_source_unref(timer_);
    timer_ = nullptr;
  }
}

// With an idle limit of 90 s and the last progress at 60 s, the timer fires at 90 s, finds 60 s
// left, arms again and ends the call at 150 s. Rounding up to whole milliseconds keeps it from
// waking before the deadline.
gboolean Watchdog::fire(gpointer p) {
  auto* self = static_cast<Watchdog*>(p);
  if (self->idle_armed_) {
    // Progress came after the timer was set: wait out the rest from the last of it.
    gint64 left_us = self->idle_deadline_ - g_get_monotonic_time();
    if (left_us > 0) {
      self->arm(static_cast<unsigned>((left_us + 999) / 1000), "idle");
      return G_SOURCE_REMOVE;
    }
  }
  self->reason_ = self->pending_reason_ == "connect" ? "timed out while connecting" : "timed out waiting for data";
  // Returning G_SOURCE_REMOVE destroys the source, so only our reference is dropped here. This
  // comes before the cancel, which runs its handlers at once and may lead back into this object;
  // `self` is not used afterwards.
  g_source_unref(self->timer_);
  self->timer_ = nullptr;
  g_cancellable_cancel(self->cancellable_);
  return G_SOURCE_REMOVE;
}

void Watchdog::connected() {
  if (connected_) return;
  connected_ = true;
  touch();
}

// Ignored until connected, so early progress cannot replace the connect timer. With idle_ms at 0,
// the disarm is what removes that connect timer once the connection stands.
void Watchdog::touch() {
  if (!connected_) return;
  if (!t_.idle_ms) {
    disarm();
  } else if (idle_armed_ && timer_) {
    idle_deadline_ = g_get_monotonic_time() + static_cast<gint64>(t_.idle_ms) * 1000;
  } else {
    arm(t_.idle_ms, "idle");
  }
}

// The next touch finds no armed timer and starts a full idle period.
void Watchdog::pause() { disarm(); }

// The timer and the signal handlers carry a bare `this`, so both must go before the object does.
// Calling it again does nothing.
void Watchdog::stop() {
  disarm();
  if (msg_) {
    g_signal_handlers_disconnect_by_data(msg_, this);
    g_object_unref(msg_);
    msg_ = nullptr;
  }
}

void Watchdog::watch(SoupMessage* msg) {
  // The reference keeps the message alive until stop has disconnected the handlers.
  msg_ = SOUP_MESSAGE(g_object_ref(msg));
  g_signal_connect(msg, "network-event", G_CALLBACK(+[](SoupMessage*, GSocketClientEvent ev, GIOStream*, gpointer p) {
                     auto* self = static_cast<Watchdog*>(p);
                     if (ev == G_SOCKET_CLIENT_CONNECTED) self->connected();
                   }),
                   this);
  // A pooled connection sends no connection events: the first write proves it works.
  g_signal_connect(msg, "wrote-headers", G_CALLBACK(+[](SoupMessage*, gpointer p) { static_cast<Watchdog*>(p)->connected(); }), this);
  g_signal_connect(msg, "wrote-body-data", G_CALLBACK(+[](SoupMessage*, guint, gpointer p) { static_cast<Watchdog*>(p)->touch(); }), this);
  g_signal_connect(msg, "got-headers", G_CALLBACK(+[](SoupMessage*, gpointer p) {
                     auto* self = static_cast<Watchdog*>(p);
                     self->connected();
                     self->touch();
                   }),
                   this);
}

std::string error_text(const GError* err, const Watchdog* wd) {
  if (wd && !wd->reason().empty()) return wd->reason();
  return err ? err->message : "unknown error";
}

}  // namespace qv::net
