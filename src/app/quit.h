#pragma once
// The quit handshake: an exit request is held while the pages write out unsaved text, and released
// when the windows that matter have answered or a 1.2-second watchdog runs out, whichever is first.
// Kept free of GTK so the logic can be tested alone; the shell supplies the hooks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Registry;

class QuitState {
 public:
  enum class Phase : std::uint8_t { Idle = 0, Flushing = 1, Done = 2 };
  enum class Request { Started, Hold, Pass };

  // Idle -> flushing with `labels` pending; otherwise the labels are dropped.
  Request request(std::vector<std::string> labels);
  // True only for the acknowledgement that completed the handshake.
  bool acknowledge(std::string_view label);
  // Flushing -> done; true for the one caller that made the move.
  bool finish();
  // A handshake with nobody to wait for is over at once.
  void mark_done() { phase_.store(Phase::Done); }

  Phase phase() const { return phase_.load(); }
  std::vector<std::string> pending() const;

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
void start_detached_watchdog(std::function<void()> fire);

class QuitHandshake {
 public:
  explicit QuitHandshake(QuitHooks hooks) : hooks_(std::move(hooks)) {}

  // An exit request reached the main loop: true when it may go ahead now.
  bool exit_requested();
  // `finish_app_quit` from the window labelled `window`.
  void acknowledged(std::string_view window);
  void watchdog_fired();

  const QuitState& state() const { return state_; }

 private:
  QuitHooks hooks_;
  QuitState state_;
};

// `finish_app_quit`: the calling window has flushed. Answers null, never an error. `seen` (test
// builds) hears every call.
void register_quit_commands(Registry& reg, QuitHandshake& quit, std::function<void(const std::string& window)> seen = {});

}  // namespace qv
