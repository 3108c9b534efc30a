#pragma once
#include <functional>
#include <string>

namespace qv {
class Registry;
// Media commands; `data_dir` gives the directory the stored attachment paths are relative to.
void register_media_commands(Registry& reg, std::function<std::string()> data_dir);
}  // namespace qv
