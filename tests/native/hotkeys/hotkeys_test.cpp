#include <gtest/gtest.h>

#include <map>
#include <set>

#include "hotkeys/hotkeys.h"

using namespace qv::hotkeys;

namespace {

// Grabs like the real service; `taken` are held by another program.
struct FakeBackend : Backend {
  std::map<std::string, std::function<void()>> grabbed;
  std::set<std::string> taken;
  int unbinds = 0;
  std::optional<std::string> bind(const std::string& accel, std::function<void()> on_press) override {
    if (taken.count(accel)) return "held: " + accel;
    grabbed[accel] = std::move(on_press);
    return std::nullopt;
  }
  void unbind(const std::string& accel) override {
    ++unbinds;
    grabbed.erase(accel);
  }
  void press(const std::string& accel) {
    if (auto it = grabbed.find(accel); it != grabbed.end()) it->second();
  }
};

}  // namespace

TEST(Hotkeys, QuickMemoFollowsTheSettings) {
  auto owned = std::make_unique<FakeBackend>();
  FakeBackend& fake = *owned;
  Hotkeys keys(std::move(owned));
  int pressed = 0;
  auto on = [&] { ++pressed; };

  EXPECT_EQ(keys.sync_quick_memo("  CommandOrControl+Shift+N ", on), std::nullopt);
  EXPECT_EQ(keys.quick_memo_accelerator(), "CommandOrControl+Shift+N");  // stored trimmed
  fake.press("<Control><Shift>n");
  EXPECT_EQ(pressed, 1);

  // The same combination again (every page start sends it) keeps the grab: never given up meanwhile.
  EXPECT_EQ(keys.sync_quick_memo("CommandOrControl+Shift+N", on), std::nullopt);
  EXPECT_EQ(fake.grabbed.size(), 1u);
  EXPECT_EQ(fake.unbinds, 0);
  fake.press("<Control><Shift>n");
  EXPECT_EQ(pressed, 2);

  // "" turns it off: the old key does nothing any more.
  EXPECT_EQ(keys.sync_quick_memo("", on), std::nullopt);
  EXPECT_EQ(keys.quick_memo_accelerator(), std::nullopt);
  fake.press("<Control><Shift>n");
  EXPECT_EQ(pressed, 2);

  // A change to a held combination fails and leaves no hotkey (the old one is gone).
  EXPECT_EQ(keys.sync_quick_memo("Alt+M", on), std::nullopt);
  fake.taken.insert("<Control><Shift>m");
  EXPECT_EQ(keys.sync_quick_memo("CommandOrControl+Shift+M", on), "on_shortcut quick memo: held: <Control><Shift>m");
  EXPECT_EQ(keys.quick_memo_accelerator(), std::nullopt);
  EXPECT_TRUE(fake.grabbed.empty());

  // Not a combination at all.
  EXPECT_EQ(keys.sync_quick_memo("Hyper+Q", on), "on_shortcut quick memo: not a key combination: Hyper+Q");
}

TEST(Hotkeys, AppLockAndToggleAreSeparate) {
  auto owned = std::make_unique<FakeBackend>();
  FakeBackend& fake = *owned;
  Hotkeys keys(std::move(owned));
  int toggled = 0, locked = 0;
  EXPECT_EQ(keys.register_toggle("CommandOrControl+Shift+O", [&] { ++toggled; }), std::nullopt);
  EXPECT_EQ(keys.sync_app_lock("CommandOrControl+Shift+L", [&] { ++locked; }), std::nullopt);
  fake.press("<Control><Shift>o");
  fake.press("<Control><Shift>l");
  EXPECT_EQ(toggled, 1);
  EXPECT_EQ(locked, 1);
  // Held elsewhere: the app lock's error, and no app-lock hotkey.
  fake.taken.insert("<Alt>l");
  EXPECT_EQ(keys.sync_app_lock("Alt+L", [] {}), "on_shortcut app lock: held: <Alt>l");
  EXPECT_EQ(keys.app_lock_accelerator(), std::nullopt);
  fake.press("<Control><Shift>l");
  EXPECT_EQ(locked, 1);
}

TEST(Hotkeys, WithoutTheService) {
  Hotkeys keys(nullptr);
  EXPECT_FALSE(keys.running());
  EXPECT_EQ(keys.sync_quick_memo("CommandOrControl+Shift+N", [] {}), "global-shortcut plugin not initialized");
  EXPECT_EQ(keys.sync_app_lock("", [] {}), "global-shortcut plugin not initialized");
  EXPECT_EQ(keys.register_toggle("CommandOrControl+Shift+O", [] {}), "global-shortcut plugin not initialized");
}
