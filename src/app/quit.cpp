/*
 * Holds back an exit until the pages have flushed, with a phase that moves from idle through
 * flushing to done. `exit_requested` starts the flush; the last acknowledgement, a failed send or
 * the watchdog then ends it. All three go through `finish`, which succeeds once, so `ask_exit`
 * runs at most once. From then on `exit_requested` returns true.
 */
#include "app/quit.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "registry/registry.h"

namespace qv {

QuitState::Request QuitState::request(std::vector<std::string> labels) {
  auto expected = Phase::Idle;
  // On failure the exchange writes the actual phase into `expected`, which then decides between
  // Hold and Pass.
  if (!phase_.compare_exchange_strong(expected, Phase::Flushing))
    return expected == Phase::Flushing ? Request::Hold : Request::Pass;
  std::lock_guard lock(mu_);
  pending_ = std::move(labels);
  return Request::Started;
}

bool QuitState::acknowledge(std::string_view label) {
  if (phase_.load() != Phase::Flushing) return false;
  {
    std::lock_guard lock(mu_);
    if (pending_.empty()) return false;
    // Drops every entry equal to `label`; a repeated or unknown label finds none and changes
    // nothing.
    auto gone = std::remove(pending_.begin(), pending_.end(), label);
    if (gone == pending_.end()) return false;
    pending_.erase(gone, pending_.end());
    if (!pending_.empty()) return false;
  }
  // False if the watchdog finished first, so no second exit is asked for.
  return finish();
}

bool QuitState::finish() {
  auto expected = Phase::Flushing;
  return phase_.compare_exchange_strong(expected, Phase::Done);
}

std::vector<std::string> QuitState::pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

void start_detached_watchdog(std::function<void()> fire) {
  std::thread([fire = std::move(fire)] {
    std::this_thread::sleep_for(kQuitWatchdog);
    fire();
  }).detach();
}

bool QuitHandshake::exit_requested() {
  auto labels = hooks_.flushable_windows();
  // Taken before the labels are moved away below.
  bool empty = labels.empty();
  switch (state_.request(std::move(labels))) {
    case QuitState::Request::Hold:
      return false;
    case QuitState::Request::Pass:
      return true;
    case QuitState::Request::Started:
      break;
  }
  // With no window to acknowledge, the exit goes ahead within this call, without `ask_exit`.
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

void QuitHandshake::acknowledged(std::string_view window) {
  if (state_.acknowledge(window)) hooks_.ask_exit(0);
}

void QuitHandshake::watchdog_fired() {
  if (state_.finish()) hooks_.ask_exit(0);
}

void register_quit_commands(Registry& reg, QuitHandshake& quit, std::function<void(const std::string& window)> seen) {
  reg.immediate("finish_app_quit", [&quit, seen](Call& c) {
    if (seen) seen(c.window());
    quit.acknowledged(c.window());
    return Json(nullptr);
  });
}

}  // namespace qv
