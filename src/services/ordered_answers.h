#pragma once
// Answers to the frames of one byte-route socket, written in the order the frames came although
// some settle later than others (a WebSocket message waits for the network thread, an upload chunk
// is answered at once).
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace qv {

class OrderedAnswers {
 public:
  struct Answer {
    char type = 0;
    std::string text;
  };

  // A place for the next frame's answer; its number goes to settle().
  std::uint64_t open() {
    slots_.emplace_back();
    return first_ + slots_.size() - 1;
  }

  // Fills a place once; a number already written or never given is ignored.
  void settle(std::uint64_t slot, Answer answer) {
    if (slot < first_ || slot - first_ >= slots_.size() || slots_[slot - first_]) return;
    slots_[slot - first_] = std::move(answer);
  }

  // Hands the settled answers at the front to `write` in order, stopping at the first place still
  // open; false as soon as `write` answers false.
  template <typename Write>
  bool drain(Write&& write) {
    while (!slots_.empty() && slots_.front()) {
      Answer a = std::move(*slots_.front());
      slots_.pop_front();
      ++first_;
      if (!write(a)) return false;
    }
    return true;
  }

  std::size_t waiting() const { return slots_.size(); }

 private:
  std::deque<std::optional<Answer>> slots_;
  std::uint64_t first_ = 0;  // number of the front place
};

}  // namespace qv
