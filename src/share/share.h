#pragma once
// Sharing, printing and opening addresses for the pages: `share_text` (a popover on the caller's
// view with copy, e-mail and save-as-text), `copy_text` (text onto the clipboard), `print_webview` (WebKit's print dialog for the caller's
// page), `open_url` (web, mail and phone addresses only), and the four phone-only commands, which
// fail on the desktop with their fixed texts.
#include <optional>
#include <string>
#include <vector>

#include "registry/json.h"

namespace qv {

class Registry;
class WebShell;

namespace share {

void register_commands(Registry& reg, WebShell& shell);

// The popover's anchor in the view: the point, kept inside the view's allocation.
struct Point {
  int x, y;
};
Point clamp_to_view(double x, double y, int width, int height);

// Test builds: what the open popover shows, and a pick of one of its items by label.
Json open_popover_state();
bool activate_item(const std::string& label);

}  // namespace share
}  // namespace qv
