#pragma once
// The pages' HTTP service: "plugin:http|fetch" creates a request, "fetch_send" sends it and
// answers the status and headers, the body is then read chunk by chunk, through the window's
// body channel or with "fetch_read_body"; "fetch_cancel" and "fetch_cancel_body" abort.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace qv {

class Registry;
class PageLife;

void register_http_commands(Registry& reg, PageLife& life);

// The message handler through which a first-party window reads response bodies: it posts the
// body token that fetch_send answered and gets the next bytes as base64, or null at the end.
inline constexpr const char* kBodyChannel = "qvBody";
void install_body_channel(WebKitWebView* view, WebKitUserContentManager* ucm, const std::string& window);

// The byte route: a socket from which the page's web process reads the body that `token` stands
// for, when `window` made the request. The body arrives in frames: a type byte ('D' data, 'E' the
// end, 'X' an error text), a 32-bit little-endian length and that many bytes. `done` runs on the
// main thread with the receiving end (the callee owns it) or -1 and the error text.
void open_body_socket(const std::string& window, const std::string& token, std::function<void(int, std::string)> done);

}  // namespace qv
