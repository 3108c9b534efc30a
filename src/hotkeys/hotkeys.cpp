#include "hotkeys/hotkeys.h"

#include "menu/accelerator.h"
#include "registry/args.h"
#include "registry/registry.h"

namespace qv::hotkeys {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::optional<std::string> Hotkeys::grab(const std::string& accelerator, std::function<void()> on_press) {
  std::optional<std::string> gtk = menu::gtk_accelerator(accelerator);
  if (!gtk) return "not a key combination: " + accelerator;
  return backend_->bind(*gtk, std::move(on_press));
}

std::optional<std::string> Hotkeys::sync(Slot& slot, const std::string& accelerator, std::function<void()> on_press,
                                         const char* error_prefix) {
  if (!backend_) return std::string(kNotInitialized);
  // One lock across the change: the old key is always given up first, so a failed change leaves
  // no hotkey rather than the old one.
  std::lock_guard lock(slot.mu);
  std::string wanted = trim(accelerator);
  // The same key again (each page start sends it) keeps the grab: giving it up and taking it back
  // leaves a moment in which a press goes to no one.
  if (!wanted.empty() && slot.accelerator == wanted) return std::nullopt;
  if (std::optional<std::string> old = std::move(slot.accelerator)) {
    slot.accelerator.reset();
    if (auto gtk = menu::gtk_accelerator(*old)) backend_->unbind(*gtk);
  }
  if (wanted.empty()) return std::nullopt;
  if (auto error = grab(wanted, std::move(on_press))) return error_prefix + *error;
  slot.accelerator = wanted;
  return std::nullopt;
}

std::optional<std::string> Hotkeys::sync_quick_memo(const std::string& accelerator, std::function<void()> on_press) {
  return sync(quick_memo_, accelerator, std::move(on_press), "on_shortcut quick memo: ");
}

std::optional<std::string> Hotkeys::sync_app_lock(const std::string& accelerator, std::function<void()> on_press) {
  return sync(app_lock_, accelerator, std::move(on_press), "on_shortcut app lock: ");
}

std::optional<std::string> Hotkeys::register_toggle(const std::string& accelerator, std::function<void()> on_press) {
  if (!backend_) return std::string(kNotInitialized);
  return grab(trim(accelerator), std::move(on_press));
}

std::optional<std::string> Hotkeys::quick_memo_accelerator() const {
  std::lock_guard lock(quick_memo_.mu);
  return quick_memo_.accelerator;
}

std::optional<std::string> Hotkeys::app_lock_accelerator() const {
  std::lock_guard lock(app_lock_.mu);
  return app_lock_.accelerator;
}

void register_hotkey_commands(Registry& reg, Hotkeys& hotkeys, std::function<void()> quick_memo, std::function<void()> app_lock) {
  reg.immediate("sync_quick_memo_global_shortcut", [&hotkeys, quick_memo](Call& c) {
    if (auto error = hotkeys.sync_quick_memo(c.args.text("accelerator"), quick_memo)) throw CommandError(*error);
    return Json(nullptr);
  });
  reg.immediate("sync_app_lock_global_shortcut", [&hotkeys, app_lock](Call& c) {
    if (auto error = hotkeys.sync_app_lock(c.args.text("accelerator"), app_lock)) throw CommandError(*error);
    return Json(nullptr);
  });
}

}  // namespace qv::hotkeys
