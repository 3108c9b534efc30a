#pragma once
// Whether the app is locked, as the main window's page last reported it. While it is, the tray, the
// menus and the quick-memo hotkey bring main (which shows the lock screen) forward instead of the quick
// memo, so a locked app opens only on the lock screen.
namespace qv {

class Registry;

namespace applock {

bool locked();

// `app_lock_report_state` {locked}.
void register_state_command(Registry& reg);

}  // namespace applock
}  // namespace qv
