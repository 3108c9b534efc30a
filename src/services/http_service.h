#pragma once
// The pages' HTTP service: "plugin:http|fetch" creates a request, "fetch_send" sends it and
// answers the status and headers, the body is then read chunk by chunk ("fetch_read_body") or
// streamed through a single-use app-origin address; "fetch_cancel" and "fetch_cancel_body" abort.
#include <webkit2/webkit2.h>

#include <string>

namespace qv {

class Registry;
class PageLife;

void register_http_commands(Registry& reg, PageLife& life);

// The app-origin path prefix of streamed bodies.
inline constexpr const char* kBodyPathPrefix = "/__qv/body/";

// Serves a streamed body to the window that sent the request (main thread). False when `path` is
// not one of ours; otherwise the request is answered (or refused) here.
bool serve_http_body(WebKitURISchemeRequest* request, const std::string& window, const std::string& path);

// Whether the shell can stream bodies through the app origin (set once the scheme hook is wired).
void set_body_streaming_available(bool available);

}  // namespace qv
