#pragma once
// "plugin:websocket|connect" and "send": WebSocket connections owned by the window that opened
// them; incoming frames reach that window as the event "qv-websocket" {id, message}.
namespace qv {
class Registry;
class WebShell;
class PageLife;
void register_websocket_commands(Registry& reg, WebShell* shell, PageLife& life);
}  // namespace qv
