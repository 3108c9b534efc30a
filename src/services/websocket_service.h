#pragma once
// "plugin:websocket|connect" and "send": WebSocket connections owned by the window that opened
// them; incoming frames reach that window as the event "qv-websocket" {id, message}. Binary
// messages from a page come on the byte route (send_websocket_binary).
#include <cstdint>
#include <functional>
#include <string>

#include "glib/owned.h"

namespace qv {
class Registry;
class WebShell;
class PageLife;
void register_websocket_commands(Registry& reg, WebShell* shell, PageLife& life);

// Main thread: sends a binary message on connection `id` when the window `window` opened it, as
// "plugin:websocket|send" does; `done` runs on the main thread, with an empty text once the
// connection has taken the message, else with why not. Messages of one window go in call order.
void send_websocket_binary(const std::string& window, uint32_t id, BytesPtr message, std::function<void(std::string)> done);
}  // namespace qv
