#pragma once
// "plugin:dialog|save": the GTK save dialog. The chosen path becomes writable for the window that
// asked (and nothing else outside the data directory does).
#include "services/fs_scope.h"

namespace qv {

class Registry;
class WebShell;

void register_dialog_commands(Registry& reg, WebShell* shell, fsscope::PickedPaths& picked);

}  // namespace qv
