#pragma once
// "plugin:app|version" and the pages' own events ("plugin:event|emit", "plugin:event|emit_to").
namespace qv {

class Registry;
class WebShell;

void register_app_commands(Registry& reg, WebShell& shell);

}  // namespace qv
