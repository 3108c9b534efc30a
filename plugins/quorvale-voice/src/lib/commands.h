#pragma once
// The voice keep-alive commands. Phones keep a take running behind a locked screen with a visible
// notice; a desktop window keeps recording anyway, so here the three commands only check their
// arguments and answer null.
namespace qv {
class Registry;
namespace voice {
inline constexpr const char* kPluginName = "quorvale-voice";
void register_commands(Registry& reg);
}  // namespace voice
}  // namespace qv
