#pragma once
// The shell's `clip_capture` command and the capture's sign-in window.
namespace qv {
class Registry;
class WebShell;
namespace clip {
void register_commands(Registry& reg, WebShell& shell);
}
}  // namespace qv
