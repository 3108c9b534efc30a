#pragma once
// The sign-in windows' rules without GTK: which addresses they may load, which navigation is the
// provider's redirect back to us and what it carries, and the embedded QR view's page script.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::signin {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = -1;       // -1: none given
  std::string path;
  std::string query;     // without "?", still encoded
  std::string fragment;  // without "#", still encoded
};

// An absolute URL, or the parser's error text ("relative URL without a base" for a text without scheme).
std::variant<Url, std::string> parse_absolute_url(std::string_view text);

// Form-encoded pairs in order ("+" is a space, percent escapes decoded).
std::vector<std::pair<std::string, std::string>> decode_form(std::string_view text);
// The value of the last pair named `name`.
std::optional<std::string> form_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name);

// Where a sign-in window may go: https on the given host, or, where `loopback_http` is set (test
// builds), plain http on a loopback host too.
bool allowed_window_url(const Url& url, std::string_view host, bool loopback_http);

struct WechatResult {
  std::string code;
  std::string state;
};
// Nothing: not the callback. Otherwise the result or the error text.
using WechatMatch = std::optional<std::variant<WechatResult, std::string>>;
WechatMatch match_wechat_redirect(std::string_view url, std::string_view web_app_host);

struct AppleResult {
  std::string identity_token;
  std::string state;
  std::optional<std::string> given_name;
  std::optional<std::string> family_name;
};
using AppleMatch = std::optional<std::variant<AppleResult, std::string>>;
AppleMatch match_apple_redirect(std::string_view url, std::string_view web_app_host);

// Keeps ASCII letters, digits and " #%()+,-./_"; nothing left gives "#ffffff".
std::string sanitize_css_color(std::string_view color);
// A number in its shortest decimal form: 7.9, 0, 236.
std::string shortest_number(double value);
// The error text for a box narrower or lower than 8 CSS pixels.
std::optional<std::string> embed_size_error(double width, double height);
// The page point (x, y) in logical screen coordinates, given the content area's physical position.
std::pair<double, double> embed_screen_pos(double x, double y, double inner_x, double inner_y, double scale);

// The script that reduces the provider's page to its QR code (or its quick login) on `background`.
std::string wechat_embed_hide_script(std::string_view background, std::string_view app_name);

}  // namespace qv::signin
