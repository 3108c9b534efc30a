#pragma once
// System-wide hotkeys: show or hide the main window (fixed), the app lock and the quick memo (both
// follow the user's shortcut settings through two commands). The rules live here, free of X11; the
// grab itself is a backend (keybinder in the shell, a fake in tests).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv {
class Registry;
}

namespace qv::hotkeys {

class Backend {
 public:
  virtual ~Backend() = default;
  // Grabs `gtk_accel` (GTK's accelerator text); `on_press` runs on the main loop for each press.
  // Answers the error text when the combination cannot be had.
  virtual std::optional<std::string> bind(const std::string& gtk_accel, std::function<void()> on_press) = 0;
  virtual void unbind(const std::string& gtk_accel) = 0;
};

class Hotkeys {
 public:
  // `backend` null: the service did not start; every command answers the "not initialized" error.
  explicit Hotkeys(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

  // Each answers the error text, or nothing when the hotkey now matches `accelerator` ("" turns it off).
  std::optional<std::string> sync_quick_memo(const std::string& accelerator, std::function<void()> on_press);
  std::optional<std::string> sync_app_lock(const std::string& accelerator, std::function<void()> on_press);
  // The fixed show-or-hide hotkey.
  std::optional<std::string> register_toggle(const std::string& accelerator, std::function<void()> on_press);

  bool running() const { return backend_ != nullptr; }
  std::optional<std::string> quick_memo_accelerator() const;
  std::optional<std::string> app_lock_accelerator() const;

 private:
  struct Slot {
    mutable std::mutex mu;
    std::optional<std::string> accelerator;  // as registered, trimmed
  };
  std::optional<std::string> sync(Slot& slot, const std::string& accelerator, std::function<void()> on_press,
                                  const char* error_prefix);
  std::optional<std::string> grab(const std::string& accelerator, std::function<void()> on_press);

  std::unique_ptr<Backend> backend_;
  Slot quick_memo_;
  Slot app_lock_;
};

inline constexpr const char* kNotInitialized = "global-shortcut plugin not initialized";

// `sync_quick_memo_global_shortcut` and `sync_app_lock_global_shortcut`.
void register_hotkey_commands(Registry& reg, Hotkeys& hotkeys, std::function<void()> quick_memo, std::function<void()> app_lock);

// keybinder on X11; null (and the reason in `error`) elsewhere.
std::unique_ptr<Backend> make_keybinder_backend(std::string& error);

}  // namespace qv::hotkeys
