#pragma once
namespace qv {
class Registry;
// Phone-only plugins and commands, answering on the desktop with their fixed neutral values.
void register_phone_stubs(Registry& reg);
}
