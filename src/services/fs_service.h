#pragma once
// "plugin:fs|read_file", "write_file", "mkdir", "exists", "remove": confined to the
// application's data directory, plus (for writes) the exact files the user picked in the save
// dialog of the same window.
#include <functional>
#include <string>

#include "services/fs_scope.h"

namespace qv {

class Registry;

void register_fs_commands(Registry& reg, fsscope::PickedPaths& picked, std::function<std::string()> app_data_dir);

}  // namespace qv
