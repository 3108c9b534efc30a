/*
 * Turns reminder requests into detached timer threads, each of which sleeps until its time and
 * then files an event in the shared State. Dropping a CancelHandle wakes its thread and ends it,
 * so replacing or clearing the timer map is how sync, cancel_all and the destructor stop timers.
 * Events wait in State until take_pending_events collects them.
 */
#include "quorvale-reminders/src/desktop/scheduler.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace qv::reminders {

namespace {

// One timer's cancel state: its thread sleeps on it and wakes when the handle is dropped.
struct CancelState {
  std::mutex mu;
  std::condition_variable cv;
  bool dropped = false;
};

// Owns the right to keep one timer running. It cannot be copied, since the end of a copy would
// stop the timer. The thread shares the CancelState, so it can still read it after the handle is
// gone.
class CancelHandle {
 public:
  explicit CancelHandle(std::shared_ptr<CancelState> s) : s_(std::move(s)) {}
  CancelHandle(const CancelHandle&) = delete;
  CancelHandle& operator=(const CancelHandle&) = delete;
  ~CancelHandle() {
    {
      std::lock_guard lock(s_->mu);
      s_->dropped = true;
    }
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<CancelState> s_;
};

using Timers = std::map<std::string, std::unique_ptr<CancelHandle>>;

// A wait is cut into steps the clock can hold; the thread wakes once per step at most.
constexpr uint64_t kLongestStepMs = 30ull * 24 * 3600 * 1000;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// Events in `notified` were posted to the system and wait there for a window to gain focus;
// `fired` and `tapped` are ready to hand over.
struct Scheduler::State {
  explicit State(Host h) : host(std::move(h)) {}
  Host host;
  std::mutex mu;
  std::vector<ReminderEvent> fired;
  std::vector<ReminderEvent> notified;
  std::vector<ReminderEvent> tapped;
  Timers timers;

  // The caller drops what it gets after the lock is released.
  Timers take_timers() {
    std::lock_guard lock(mu);
    return std::exchange(timers, {});
  }

  // With a focused window the event goes straight to `fired` and nothing is posted. A notification
  // that could not be posted also ends in `fired`, so the page still learns of it.
  void deliver(const ReminderRequest& r) {
    ReminderEvent event{r.id, r.task_key, r.reminder};
    if (host.any_window_focused()) {
      std::lock_guard lock(mu);
      fired.push_back(std::move(event));
      return;
    }
    bool posted = !host.notify(r.title, r.body).has_value();
    std::lock_guard lock(mu);
    (posted ? notified : fired).push_back(std::move(event));
  }
};

namespace {

void run_timer(std::shared_ptr<Scheduler::State> state, std::shared_ptr<CancelState> cancel, uint64_t delay_ms,
               ReminderRequest request, std::string name) {
  // Naming is a courtesy to debuggers: a failure changes nothing.
  (void)pthread_setname_np(pthread_self(), name.c_str());
  auto start = std::chrono::steady_clock::now();
  {
    std::unique_lock lock(cancel->mu);
    for (;;) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      // Elapsed time comes from the steady clock, so a change of the system clock does not move a
      // running timer.
      if (elapsed >= 0 && static_cast<uint64_t>(elapsed) >= delay_ms) break;
      // A delay of 45 days waits 30 days, measures again, then waits about 15.
      uint64_t step = std::min(delay_ms - static_cast<uint64_t>(std::max<int64_t>(elapsed, 0)), kLongestStepMs);
      // The predicate is checked before sleeping, so a handle dropped before the thread got here
      // still ends it.
      if (cancel->cv.wait_for(lock, std::chrono::milliseconds(step), [&] { return cancel->dropped; })) return;
    }
  }
  // Runs after the cancel lock is released; a slow notification would otherwise block whoever
  // drops the handle.
  state->deliver(request);
}

}  // namespace

std::string thread_name_for(const std::string& id) {
  std::string name = "quorvale-reminder-" + id;
  if (name.size() <= 15) return name;
  // name[cut] is the first byte left out; while it is a continuation byte, the cut moves back to
  // the start of that character.
  size_t cut = 15;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

uint64_t to_whole_ms(double at_ms) {
  if (std::isnan(at_ms) || at_ms <= 0) return 0;
  // This is 2^64, the first double too large for uint64_t; casting it or more would be undefined.
  if (at_ms >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(at_ms);
}

bool is_blank(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // A bad lead byte or a sequence cut short counts as text, not as white space.
    if (len == 0 || i + len > text.size()) return false;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // Each further byte adds six bits: E3 80 80 starts as 0x3, becomes 0xC0, then 0x3000, an
    // ideographic space.
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_white_space(c)) return false;
    i += len;
  }
  return true;
}

uint64_t system_now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

Scheduler::Scheduler(Host host) : state_(std::make_shared<State>(std::move(host))) {}

Scheduler::~Scheduler() { (void)state_->take_timers(); }

void Scheduler::sync(const std::vector<ReminderRequest>& requests) {
  (void)state_->take_timers();
  uint64_t now = state_->host.now_ms();
  size_t considered = std::min(requests.size(), kMaxRequestsPerSync);
  for (size_t i = 0; i < considered; ++i) {
    const ReminderRequest& r = requests[i];
    if (is_blank(r.title) || !std::isfinite(r.at_ms)) continue;
    uint64_t at = to_whole_ms(r.at_ms);
    // With now at 2000, a request at 5000 waits 3000 ms; one at 2000 or earlier is skipped, which
    // also keeps the subtraction from wrapping.
    if (at <= now) continue;
    auto cancel = std::make_shared<CancelState>();
    std::thread(run_timer, state_, cancel, at - now, r, thread_name_for(r.id)).detach();
    auto handle = std::make_unique<CancelHandle>(cancel);
    std::unique_ptr<CancelHandle> replaced;  // the same id earlier in the list: its timer ends unheard
    {
      std::lock_guard lock(state_->mu);
      auto& slot = state_->timers[r.id];
      // The old handle leaves the map here but is destroyed only after the state lock is released.
      replaced = std::exchange(slot, std::move(handle));
    }
  }
}

void Scheduler::cancel_all() {
  (void)state_->take_timers();
  // take_timers locks this same non-recursive mutex, so it has to finish first.
  std::lock_guard lock(state_->mu);
  state_->notified.clear();
  state_->fired.clear();
  state_->tapped.clear();
}

PendingEvents Scheduler::take_pending_events() {
  bool focused = state_->host.any_window_focused();
  std::lock_guard lock(state_->mu);
  // Without focus, notified events stay for a later call.
  if (focused) {
    std::move(state_->notified.begin(), state_->notified.end(), std::back_inserter(state_->tapped));
    state_->notified.clear();
  }
  PendingEvents out{std::exchange(state_->fired, {}), std::exchange(state_->tapped, {})};
  return out;
}

}  // namespace qv::reminders
