#pragma once
// The reminders plugin as the shell builds it: one scheduler for the process, bound to the shell's
// windows, its notification service and the system clock.
namespace qv {
class Registry;
class WebShell;
namespace reminders {
void init(Registry& reg, WebShell& shell);
}
}  // namespace qv
