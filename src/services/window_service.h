#pragma once
// "plugin:window|...": what the pages may do to their own window (close, minimise, maximise, hide,
// keep on top, drag, ask visible or maximised), and the focus and size events they listen to:
// "window-focus-changed" (true or false) and "window-resized" {width, height}, to the window itself.
namespace qv {
class Registry;
class WebShell;
void register_window_commands(Registry& reg, WebShell& shell);
}  // namespace qv
