// The network watchdog on a main context of the test's own: the idle time-out counts from the last
// progress, however often progress comes; the connect time-out from the start.
#include <gtest/gtest.h>

#include <string>

#include "services/net.h"

namespace {

struct Loop {
  GMainContext* ctx = g_main_context_new();
  GCancellable* cancellable = g_cancellable_new();
  Loop() { g_main_context_push_thread_default(ctx); }
  ~Loop() {
    g_main_context_pop_thread_default(ctx);
    g_object_unref(cancellable);
    g_main_context_unref(ctx);
  }
  // Runs the context until cancelled or `limit_ms` passed; the time cancelled (monotonic µs) or 0.
  gint64 run_until_cancelled(unsigned limit_ms) {
    gint64 end = g_get_monotonic_time() + limit_ms * 1000LL;
    while (!g_cancellable_is_cancelled(cancellable) && g_get_monotonic_time() < end) g_main_context_iteration(ctx, FALSE);
    return g_cancellable_is_cancelled(cancellable) ? g_get_monotonic_time() : 0;
  }
};

constexpr unsigned kIdleMs = 200;

TEST(Watchdog, IdleTimeOutCountsFromTheLastProgress) {
  Loop loop;
  qv::net::Watchdog wd(loop.cancellable, {0, kIdleMs});
  wd.connected();
  // Progress without pause for three idle periods: a body streaming out in many small writes.
  gint64 until = g_get_monotonic_time() + 3 * kIdleMs * 1000LL;
  gint64 last = 0;
  while ((last = g_get_monotonic_time()) < until) {
    wd.touch();
    g_main_context_iteration(loop.ctx, FALSE);
    ASSERT_FALSE(g_cancellable_is_cancelled(loop.cancellable)) << "cancelled while progress kept coming";
  }
  gint64 cancelled = loop.run_until_cancelled(10 * kIdleMs);
  ASSERT_NE(cancelled, 0) << "never timed out after progress stopped";
  EXPECT_GE(cancelled - last, kIdleMs * 1000LL - 1000) << "timed out before an idle period since the last progress";
  EXPECT_EQ(wd.reason(), "timed out waiting for data");
}

TEST(Watchdog, ConnectAndOffTimeOuts) {
  struct Case {
    const char* name;
    qv::net::Timeouts t;
    bool connect;
    const char* reason;  // nullptr: never cancelled
  };
  for (const Case& c : {
           Case{"never connected", {kIdleMs, 60'000}, false, "timed out while connecting"},
           Case{"connected, idle time-out off", {kIdleMs, 0}, true, nullptr},
       }) {
    SCOPED_TRACE(c.name);
    Loop loop;
    qv::net::Watchdog wd(loop.cancellable, c.t);
    if (c.connect) {
      wd.connected();
      wd.touch();
    }
    gint64 cancelled = loop.run_until_cancelled(3 * kIdleMs);
    if (c.reason) {
      EXPECT_NE(cancelled, 0);
      EXPECT_EQ(wd.reason(), c.reason);
    } else {
      EXPECT_EQ(cancelled, 0);
      EXPECT_EQ(wd.reason(), "");
    }
  }
}

}  // namespace
