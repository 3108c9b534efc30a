#pragma once
// One reader of the shell's accelerator syntax ("CommandOrControl+Shift+N") for the menus and the
// global hotkeys; it answers GTK's own accelerator text ("<Control><Shift>n").
#include <optional>
#include <string>
#include <string_view>

namespace qv::menu {

// Modifiers in any order and case, then exactly one key. "CommandOrControl", "CmdOrCtrl", "Ctrl"
// and "Control" are Control here; "Command", "Cmd" and "Super" the Super key. Anything this cannot
// read (unknown names, no key, two keys, empty parts) answers nothing.
std::optional<std::string> gtk_accelerator(std::string_view text);

}  // namespace qv::menu
