#pragma once
// Checks on what a page asks the HTTP services to send: methods, header names and values, URLs,
// bodies and time-outs. Pure, so the rules are tested without a network.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/json.h"
#include "services/net_timeouts.h"

namespace qv {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool is_http_token(std::string_view s);
// Field values may not contain CR, LF or NUL (they would split or end the header).
bool is_header_value(std::string_view s);

// http or https with a host; the reason otherwise.
std::optional<std::string> check_http_url(std::string_view url);

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  net::Timeouts timeouts;
  bool follow_redirects = true;
};

// Reads a fetch's client configuration. `fail` reports a bad field and must not return.
// {method, url, headers: [[name, value]...] | {name: value}, data: text | null,
//  dataEncoding: "utf8" | "base64", connectTimeout, idleTimeout (ms, 0 = none), stream, maxRedirections}
FetchRequest parse_fetch_request(const Json& cfg, const std::function<void(const std::string&)>& fail);

// Headers given as [[name, value]...] or {name: value}; `fail` as above.
HeaderList parse_header_list(const Json& v, const std::function<void(const std::string&)>& fail);

}  // namespace qv
