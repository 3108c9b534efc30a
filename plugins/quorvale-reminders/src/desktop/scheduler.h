#pragma once
// The reminders' timers and what became of them. One mutex guards the whole state and is held only
// for list and map updates: focus queries, notifications and thread starts happen outside it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::reminders {

struct ReminderRequest {
  std::string id;
  std::string task_key;
  std::string reminder;
  std::string title;
  std::string body;
  double at_ms = 0;
};

struct ReminderEvent {
  std::string id;
  std::string task_key;
  std::string reminder;
  bool operator==(const ReminderEvent&) const = default;
};

struct PendingEvents {
  std::vector<ReminderEvent> fired;
  std::vector<ReminderEvent> tapped;
};

// What the scheduler needs of the shell. Every function may be called from any thread.
struct Host {
  // Whether a window of the application has keyboard focus.
  std::function<bool()> any_window_focused;
  // Posts a system notification; the error text when it could not be posted.
  std::function<std::optional<std::string>(const std::string& title, const std::string& body)> notify;
  // The system clock in milliseconds since the Unix epoch.
  std::function<uint64_t()> now_ms;
};

// At most this many requests of one sync are considered, skipped ones included.
inline constexpr size_t kMaxRequestsPerSync = 64;

// Thread names are cut to what Linux keeps (15 bytes), never inside a UTF-8 sequence.
std::string thread_name_for(const std::string& id);
// Milliseconds as a whole count: truncated, negative to 0, beyond the range to the largest count.
uint64_t to_whole_ms(double at_ms);
// Empty once leading and trailing Unicode white space is removed.
bool is_blank(const std::string& text);
// The clock the shell uses.
uint64_t system_now_ms();

class Scheduler {
 public:
  explicit Scheduler(Host host);
  ~Scheduler();  // ends every timer without delivering
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Replaces every timer by timers for the requests. Throws std::system_error when a timer thread
  // cannot be started (the timers started before it stay).
  void sync(const std::vector<ReminderRequest>& requests);
  // Ends every timer and drops every pending event.
  void cancel_all();
  // Hands over and empties the pending events; notified ones count as tapped once a window has focus.
  PendingEvents take_pending_events();

  struct State;  // shared with the timer threads, which may outlive the scheduler for a moment

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qv::reminders
