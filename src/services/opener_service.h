#pragma once
// "plugin:opener|open_url" (http, https, mailto and tel only) and "reveal_item_in_dir".
namespace qv {
class Registry;
void register_opener_commands(Registry& reg);
}  // namespace qv
