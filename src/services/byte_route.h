#pragma once
// The byte route between the pages and the shell: a web-process extension (src/webext) carries
// response bodies, upload chunks and the pages' binary WebSocket messages as bytes on sockets the
// shell hands over. It is the only way they travel: without the extension those calls fail with a
// clear error.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace qv {

class UploadSessions;
class WebShell;
struct AppWindow;

// Directory holding the extension: "webext" next to the binary (build tree), else the install
// directory; empty when neither has it.
std::string byte_route_dir();

// Has the web context load the extension into the web processes it starts from now on. Call
// before the first view loads. False (and a line on stderr) when the extension is not found.
bool load_byte_route(WebKitWebContext* context);

// Main thread, once per window: answers the extension's messages from the window's page, for
// first-party windows showing the app origin only.
void install_byte_route(WebShell* shell, AppWindow& w, UploadSessions& uploads);

#ifdef QV_TEST_BUILD
// Test builds (main thread): the byte lengths of the chunk frames of the last upload that took one, in order.
std::vector<size_t> byte_route_last_upload_frames();
#endif

}  // namespace qv
