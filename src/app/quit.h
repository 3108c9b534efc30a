#pragma once
// The quit handshake: an exit request is held while the pages write out unsaved text, and released
// when the windows that matter have answered or a 1.2-second watchdog runs out, whichever is first.
// Kept free of GTK so the logic can be tested alone; the shell supplies the hooks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "registry/registry.h"

namespace qv {

class QuitState {
 public:
  enum class Phase : std::uint8_t { Idle = 0, Flushing = 1, Done = 2 };
  enum class Request { Started, Hold, Pass };

  // Idle -> flushing with `labels` pending; otherwise the labels are dropped.
  Request request(std::vector<std::string> labels) {
    auto expected = Phase::Idle;
    if (!phase_.compare_exchange_strong(expected, Phase::Flushing))
      return expected == Phase::Flushing ? Request::Hold : Request::Pass;
    std::lock_guard lock(mu_);
    pending_ = std::move(labels);
    return Request::Started;
  }

  // True only for the acknowledgement that completed the handshake.
  bool acknowledge(std::string_view label) {
    if (phase_.load() != Phase::Flushing) return false;
    {
      std::lock_guard lock(mu_);
      if (pending_.empty()) return false;
      auto gone = std::remove(pending_.begin(), pending_.end(), label);
      if (gone == pending_.end()) return false;
      pending_.erase(gone, pending_.end());
      if (!pending_.empty()) return false;
    }
    return finish();
  }

  // Flushing -> done; true for the one caller that made the move.
  bool finish() {
    auto expected = Phase::Flushing;
    return phase_.compare_exchange_strong(expected, Phase::Done);
  }

  // A handshake with nobody to wait for is over at once.
  void mark_done() { phase_.store(Phase::Done); }

  Phase phase() const { return phase_.load(); }
  std::vector<std::string> pending() const {
    std::lock_guard lock(mu_);
    return pending_;
  }

 private:
  std::atomic<Phase> phase_{Phase::Idle};
  mutable std::mutex mu_;
  std::vector<std::string> pending_;
};

inline constexpr std::chrono::nanoseconds kQuitWatchdog = std::chrono::seconds(1) + std::chrono::nanoseconds(200'000'000);

struct QuitHooks {
  // Labels of the open windows whose pages are waited for.
  std::function<std::vector<std::string>()> flushable_windows;
  // Sends "app-exit-flush" to every page; the error text when it could not be sent.
  std::function<std::optional<std::string>()> send_flush;
  // Asks the application to exit with `code`; may be called from the watchdog's thread, so it
  // must hand over to the main loop rather than exit in place.
  std::function<void(int code)> ask_exit;
  // Runs `fire` once after the watchdog delay, off the main thread.
  std::function<void(std::function<void()> fire)> start_watchdog;
};

// Sleeps on a detached thread of its own; the callback holds what it needs by value.
inline void start_detached_watchdog(std::function<void()> fire) {
  std::thread([fire = std::move(fire)] {
    std::this_thread::sleep_for(kQuitWatchdog);
    fire();
  }).detach();
}

class QuitHandshake {
 public:
  explicit QuitHandshake(QuitHooks hooks) : hooks_(std::move(hooks)) {}

  // An exit request reached the main loop: true when it may go ahead now.
  bool exit_requested() {
    auto labels = hooks_.flushable_windows();
    bool empty = labels.empty();
    switch (state_.request(std::move(labels))) {
      case QuitState::Request::Hold:
        return false;
      case QuitState::Request::Pass:
        return true;
      case QuitState::Request::Started:
        break;
    }
    if (empty) {
      state_.mark_done();
      return true;
    }
    if (auto error = hooks_.send_flush()) {
      std::fprintf(stderr, "[quit] failed to request editor flush: %s\n", error->c_str());
      if (state_.finish()) hooks_.ask_exit(0);
      return false;
    }
    hooks_.start_watchdog([this] { watchdog_fired(); });
    return false;
  }

  // `finish_app_quit` from the window labelled `window`.
  void acknowledged(std::string_view window) {
    if (state_.acknowledge(window)) hooks_.ask_exit(0);
  }

  void watchdog_fired() {
    if (state_.finish()) hooks_.ask_exit(0);
  }

  const QuitState& state() const { return state_; }

 private:
  QuitHooks hooks_;
  QuitState state_;
};

// `finish_app_quit`: the calling window has flushed. Answers null, never an error. `seen` (test
// builds) hears every call.
inline void register_quit_commands(Registry& reg, QuitHandshake& quit,
                                   std::function<void(const std::string& window)> seen = {}) {
  reg.immediate("finish_app_quit", [&quit, seen](Call& c) {
    if (seen) seen(c.window());
    quit.acknowledged(c.window());
    return Json(nullptr);
  });
}

}  // namespace qv
