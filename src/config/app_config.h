#pragma once
// Configuration compiled into the program: identity, the main window, the page policy and the
// access rules. Nothing here is read at run time.
#include <string>
#include <vector>

#include "assets/csp.h"
#include "config/acl.h"

namespace qv {

struct WindowConfig {
  std::string label;
  std::string page;  // path under the app origin, e.g. "index.html" or "index.html#/quick-memo"
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool resizable = true;
  bool devtools = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string authors;
  std::string description;
  WindowConfig main_window;
  std::vector<csp::Directive> csp;
  AclRules acl;
};

// Builds the configuration. Runs once, on a thread with a large stack (see app.cpp).
AppConfig build_app_context();

// The app origin that every first-party page is served from.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppHost = "quorvale";
inline constexpr const char* kAppOrigin = "app://quorvale";

// True for a URI on the app origin ("app://quorvale/...").
bool is_app_origin_uri(const std::string& uri);

}  // namespace qv
