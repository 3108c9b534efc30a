/*
 * Binds the scheduler's Host to the shell's focus state, notifications and clock, then registers
 * the commands over it.
 */
#include "quorvale-reminders/src/lib/init.h"

#include "quorvale-reminders/src/lib/commands.h"
#include "services/notification.h"
#include "webshell/webshell.h"

namespace qv::reminders {

void init(Registry& reg, WebShell& shell) {
  Host host;
  // Timer threads call this through a reference, so the shell must outlive them.
  host.any_window_focused = [&shell] { return shell.any_window_active(); };
  host.notify = [](const std::string& title, const std::string& body) { return post_notification(title, body); };
  host.now_ms = system_now_ms;
  register_commands(reg, std::make_shared<Scheduler>(std::move(host)), open_notification_settings);
}

}  // namespace qv::reminders
