#pragma once
// Things a window opened, by number: a page may use only its own window's. Not thread-safe: the
// owner holds its lock around every call.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qv {

template <typename T>
class WindowOwned {
 public:
  // Keeps `value` for `window` under the next number, which it answers.
  std::uint32_t add(const std::string& window, T value) {
    std::uint32_t id = next_++;
    items_.emplace(id, Item{window, std::move(value)});
    return id;
  }

  // The value of `id` when `window` opened it, else nullptr.
  T* find(std::uint32_t id, const std::string& window) {
    auto it = items_.find(id);
    return it != items_.end() && it->second.window == window ? &it->second.value : nullptr;
  }

  bool contains(std::uint32_t id) const { return items_.count(id) != 0; }

  void erase(std::uint32_t id) { items_.erase(id); }

  // Removes and answers everything `window` opened.
  std::vector<T> take_window(const std::string& window) {
    std::vector<T> out;
    for (auto it = items_.begin(); it != items_.end();) {
      if (it->second.window == window) {
        out.push_back(std::move(it->second.value));
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

 private:
  struct Item {
    std::string window;
    T value;
  };
  std::map<std::uint32_t, Item> items_;
  std::uint32_t next_ = 1;
};

}  // namespace qv
