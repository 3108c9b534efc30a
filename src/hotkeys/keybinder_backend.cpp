// The global grab through keybinder (X11 only): presses arrive on the main loop, releases are not
// reported.
#include <gdk/gdk.h>
#include <keybinder.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <map>

#include "hotkeys/hotkeys.h"

namespace qv::hotkeys {
namespace {

class KeybinderBackend : public Backend {
 public:
  std::optional<std::string> bind(const std::string& gtk_accel, std::function<void()> on_press) override {
    auto handler = std::make_unique<std::function<void()>>(std::move(on_press));
    if (!keybinder_bind(gtk_accel.c_str(), &KeybinderBackend::pressed, handler.get()))
      return "the combination " + gtk_accel + " is held by another application or cannot be grabbed";
    handlers_[gtk_accel] = std::move(handler);
    return std::nullopt;
  }

  void unbind(const std::string& gtk_accel) override {
    auto it = handlers_.find(gtk_accel);
    if (it == handlers_.end()) return;
    keybinder_unbind(gtk_accel.c_str(), &KeybinderBackend::pressed);
    handlers_.erase(it);
  }

 private:
  static void pressed(const char*, void* data) { (*static_cast<std::function<void()>*>(data))(); }
  std::map<std::string, std::unique_ptr<std::function<void()>>> handlers_;
};

}  // namespace

std::unique_ptr<Backend> make_keybinder_backend(std::string& error) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    keybinder_init();
    // Raw key codes and modifiers: translated ("cooked") keys turn Shift+O into "O" and never
    // match a combination written with Shift.
    keybinder_set_use_cooked_accelerators(FALSE);
    return std::make_unique<KeybinderBackend>();
  }
#endif
  error = "global hotkeys need an X11 display";
  return nullptr;
}

}  // namespace qv::hotkeys
