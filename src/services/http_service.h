#pragma once
// The pages' HTTP service: "plugin:http|fetch" creates a request, "fetch_send" sends it and
// answers the status, the headers and a body token; the body then travels on the byte route (see
// byte_route.h); "fetch_cancel" and "fetch_cancel_body" abort.
#include <functional>
#include <string>

namespace qv {

class Registry;
class PageLife;

void register_http_commands(Registry& reg, PageLife& life);

// The byte route: a socket from which the page's web process reads the body that `token` stands
// for, when `window` made the request. The body arrives in frames: a type byte ('D' data, 'E' the
// end, 'X' an error text), a 32-bit little-endian length and that many bytes. `done` runs on the
// main thread with the receiving end (the callee owns it) or -1 and the error text.
void open_body_socket(const std::string& window, const std::string& token, std::function<void(int, std::string)> done);

}  // namespace qv
