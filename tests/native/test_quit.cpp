// The quit handshake: the state's one-way phases, acknowledgements by exact label, the race between
// the last acknowledgement and the watchdog, and the exit-request steps with the shell faked.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/quit.h"
#include "registry/registry.h"

using namespace qv;
using namespace std::chrono_literals;
using Phase = QuitState::Phase;
using Request = QuitState::Request;

namespace {

// Drives the quit sequence first on QuitState alone, then through QuitHandshake with a fake shell.
// The first exit request moves Idle to Flushing, asks the windows to flush, arms a watchdog and
// holds the exit; the last acknowledgement or the watchdog then moves the state to Done and asks
// the shell to exit, and that exit returns as a request which now passes. Whichever side makes the
// move to Done is told true and a later one false, so the shell is asked to exit once.
TEST(QuitState, PhasesMoveOnlyForward) {
  QuitState s;
  EXPECT_EQ(s.phase(), Phase::Idle);
  EXPECT_EQ(s.request({"main", "quick-memo"}), Request::Started);
  EXPECT_EQ(s.phase(), Phase::Flushing);
  // A second request while flushing is held and its labels are dropped.
  EXPECT_EQ(s.request({"note-window-1"}), Request::Hold);
  EXPECT_EQ(s.pending(), (std::vector<std::string>{"main", "quick-memo"}));
  EXPECT_TRUE(s.finish());
  EXPECT_FALSE(s.finish());
  EXPECT_EQ(s.request({"main"}), Request::Pass);
  EXPECT_EQ(s.phase(), Phase::Done);
}

TEST(QuitState, AcknowledgementsCompleteOnlyWithTheLastPendingLabel) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> pending;  // nullopt: no request at all
    std::vector<std::pair<std::string, bool>> acks;   // label, expected answer
    Phase final_phase;
  };
  // In the last row nothing is pending, so no label can be the last one and the phase stays
  // Flushing until finish() is called. The handshake does not get into that wait: with no windows
  // it lets the exit pass at once, as a test below shows.
  const Case cases[] = {
      {"before any quit", std::nullopt, {{"main", false}}, Phase::Idle},
      {"main then quick-memo", std::vector<std::string>{"main", "quick-memo"},
       {{"main", false}, {"quick-memo", true}}, Phase::Done},
      {"quick-memo then main", std::vector<std::string>{"main", "quick-memo"},
       {{"quick-memo", false}, {"main", true}}, Phase::Done},
      {"labels compare byte for byte", std::vector<std::string>{"main"},
       {{"Main", false}, {"main ", false}, {"", false}, {"note-window-1", false}, {"main", true}}, Phase::Done},
      {"one answer removes every copy of its label", std::vector<std::string>{"main", "main"}, {{"main", true}},
       Phase::Done},
      {"a repeated answer after completion", std::vector<std::string>{"main"}, {{"main", true}, {"main", false}},
       Phase::Done},
      {"an answer twice while another is pending", std::vector<std::string>{"main", "quick-memo"},
       {{"main", false}, {"main", false}}, Phase::Flushing},
      {"started with nobody to wait for", std::vector<std::string>{}, {{"main", false}}, Phase::Flushing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuitState s;
    if (c.pending) {
      ASSERT_EQ(s.request(*c.pending), Request::Started);
    }
    for (const auto& [label, expected] : c.acks) EXPECT_EQ(s.acknowledge(label), expected) << label;
    EXPECT_EQ(s.phase(), c.final_phase);
  }
}

TEST(QuitState, LastAcknowledgementAndWatchdogNeverBothWin) {
  // Which thread gets there first varies from round to round, so a single round would try just one
  // order.
  for (int i = 0; i < 500; ++i) {
    QuitState s;
    ASSERT_EQ(s.request({"main"}), Request::Started);
    std::promise<void> go;
    // Both threads block on this shared future until set_value, which brings their two calls as
    // close together as possible.
    auto start = go.get_future().share();
    auto ack = std::async(std::launch::async, [&] {
      start.wait();
      return s.acknowledge("main");
    });
    auto dog = std::async(std::launch::async, [&] {
      start.wait();
      return s.finish();
    });
    go.set_value();
    bool a = ack.get(), d = dog.get();
    // Exactly one side may win. Two winners would ask for two exits, and none would leave the
    // program waiting for good.
    ASSERT_NE(a, d) << "iteration " << i;
    ASSERT_EQ(s.phase(), Phase::Done);
  }
}

// The shell around the handshake: what it was asked to do, with the watchdog fired by hand.
struct FakeShell {
  std::vector<std::string> windows{"main"};
  // Empty means that the send succeeded; a text is the reason it failed.
  std::optional<std::string> send_error;
  int sends = 0;
  std::vector<int> exits;
  // The callbacks are kept and not run, so a test decides when the time-out happens by calling
  // one, with no real waiting.
  std::vector<std::function<void()>> watchdogs;

  QuitHooks hooks() {
    // The functions hold a pointer to this shell, so it must outlive the handshake; the tests
    // declare the shell first for that reason.
    return {[this] { return windows; },
            [this] {
              // Counted before the result is returned, so a failed send counts too.
              ++sends;
              return send_error;
            },
            [this](int code) { exits.push_back(code); },
            [this](std::function<void()> fire) { watchdogs.push_back(std::move(fire)); }};
  }
};

TEST(QuitHandshake, NoFlushableWindowExitsAtOnceWithoutTheEvent) {
  FakeShell shell;
  shell.windows.clear();
  QuitHandshake q(shell.hooks());
  // True lets the exit go ahead, false holds it. With nobody to wait for, the handshake goes to
  // Done without sending or arming anything.
  EXPECT_TRUE(q.exit_requested());
  EXPECT_EQ(shell.sends, 0);
  EXPECT_TRUE(shell.watchdogs.empty());
  EXPECT_EQ(q.state().phase(), Phase::Done);
  EXPECT_TRUE(q.exit_requested());  // later requests pass too
}

TEST(QuitHandshake, AcknowledgedBeforeTheWatchdog) {
  FakeShell shell;
  QuitHandshake q(shell.hooks());
  EXPECT_FALSE(q.exit_requested());
  EXPECT_EQ(shell.sends, 1);
  ASSERT_EQ(shell.watchdogs.size(), 1u);

  // A second quit while flushing is held: no second event, no second watchdog.
  EXPECT_FALSE(q.exit_requested());
  EXPECT_EQ(shell.sends, 1);
  EXPECT_EQ(shell.watchdogs.size(), 1u);

  q.acknowledged("note-window-7");  // never pending
  EXPECT_TRUE(shell.exits.empty());
  q.acknowledged("main");
  EXPECT_EQ(shell.exits, std::vector<int>{0});

  // The exit it asked for comes back as a request and passes; the late watchdog changes nothing.
  EXPECT_TRUE(q.exit_requested());
  // Fires after the acknowledgement has already completed the handshake; its finish must lose, or
  // a second exit code would be recorded.
  shell.watchdogs[0]();
  EXPECT_EQ(shell.exits, std::vector<int>{0});
}

TEST(QuitHandshake, WatchdogReleasesWhenAPageNeverAnswers) {
  FakeShell shell;
  shell.windows = {"main", "quick-memo"};
  QuitHandshake q(shell.hooks());
  EXPECT_FALSE(q.exit_requested());
  q.acknowledged("main");  // quick-memo never answers
  EXPECT_TRUE(shell.exits.empty());
  // at() throws if no watchdog was armed, where plain indexing would read past the end.
  shell.watchdogs.at(0)();
  EXPECT_EQ(shell.exits, std::vector<int>{0});
  q.acknowledged("quick-memo");  // too late: no second exit
  EXPECT_EQ(shell.exits, std::vector<int>{0});
  EXPECT_TRUE(q.exit_requested());
}

TEST(QuitHandshake, FailedSendWarnsAndExitsWithoutWaiting) {
  FakeShell shell;
  shell.send_error = "event name refused";
  QuitHandshake q(shell.hooks());
  testing::internal::CaptureStderr();
  // Still false, although the exit code has already been recorded: this request is held, and the
  // exit asked for through the hook arrives as a new request that passes, as checked below.
  EXPECT_FALSE(q.exit_requested());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[quit] failed to request editor flush: event name refused\n");
  EXPECT_EQ(shell.exits, std::vector<int>{0});
  // The exit is already under way, so there is nothing left for a time-out to release.
  EXPECT_TRUE(shell.watchdogs.empty());
  EXPECT_TRUE(q.exit_requested());
  q.acknowledged("main");
  EXPECT_EQ(shell.exits, std::vector<int>{0});
}

TEST(QuitHandshake, DetachedWatchdogWaitsItsFullDelay) {
  std::promise<std::chrono::steady_clock::time_point> fired;
  auto when = fired.get_future();
  // Taken before the watchdog starts, so the time measured includes the start-up of the thread and
  // cannot come out shorter than the real delay.
  auto start = std::chrono::steady_clock::now();
  start_detached_watchdog([&fired] { fired.set_value(std::chrono::steady_clock::now()); });
  ASSERT_EQ(when.wait_for(30s), std::future_status::ready);
  // Only the lower bound is exact; a busy machine may run the callback late, and the 30 seconds
  // above merely keep a lost callback from hanging the test.
  EXPECT_GE(when.get() - start, kQuitWatchdog);
}

TEST(QuitHandshake, FinishAppQuitAnswersNullFromAnyWindow) {
  FakeShell shell;
  QuitHandshake q(shell.hooks());
  Registry reg;
  register_quit_commands(reg, q);
  auto call = [&](const std::string& window) {
    std::promise<Outcome> p;
    auto f = p.get_future();
    Invocation inv;
    inv.name = "finish_app_quit";
    inv.args = Json::object();
    inv.window = window;
    // The answer goes through a promise, so the helper works whether the command replies during
    // dispatch or later from another thread.
    inv.responder = Responder([&p](Outcome o) { p.set_value(std::move(o)); });
    reg.dispatch(std::move(inv));
    EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
    return f.get();
  };
  // Outside a handshake: null, and the phase stays idle.
  Outcome before = call("main");
  EXPECT_TRUE(before.ok);
  EXPECT_TRUE(before.value.is_null());
  EXPECT_EQ(q.state().phase(), Phase::Idle);

  ASSERT_FALSE(q.exit_requested());
  // This window is not among the pending ones: the command still succeeds, but the quit goes on
  // waiting for "main".
  Outcome other = call("note-window-1");
  EXPECT_TRUE(other.ok);
  EXPECT_TRUE(shell.exits.empty());
  Outcome main = call("main");
  EXPECT_TRUE(main.ok);
  EXPECT_TRUE(main.value.is_null());
  // The acknowledgement from "main" was the last one pending, so the command itself sets off the
  // exit, once and with code 0.
  EXPECT_EQ(shell.exits, std::vector<int>{0});
}

}  // namespace
