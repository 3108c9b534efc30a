/*
 * Turns the Json a page sends into a FetchRequest and stops at the first value that could not go
 * out as valid HTTP. parse_fetch_request reads the method, URL, headers, body, time-outs and
 * redirect setting in that order, handing the URL and headers to helpers that can also be called
 * alone. Errors go through the caller's `fail`, which has to leave the function, for example by
 * throwing: the code after each check uses the value as if the check had passed. No state is kept
 * between calls.
 */
#include "services/http_util.h"

#include <glib.h>

#include <cctype>

#include "services/base64.h"

namespace qv {

// Accepts ASCII punctuation from the HTTP token set besides letters and digits, so "X-Id" passes
// while "X Id" and "X:Id" do not. Bytes are read as unsigned char because isalnum is undefined for
// negative values.
bool is_http_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    switch (c) {
      case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
      case '-': case '.': case '^': case '_': case '`': case '|': case '~': continue;
      default: return false;
    }
  }
  return true;
}

bool is_header_value(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Returns nothing for a usable URL and the reason for a refused one, so a set result means
// failure.
std::optional<std::string> check_http_url(std::string_view url) {
  GError* err = nullptr;
  // The view need not end in NUL, hence the temporary string. The flag keeps percent-escapes in
  // the parsed parts as they are instead of decoding them.
  GUri* u = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, &err);
  if (!u) {
    std::string why = err ? err->message : "unparsable";
    g_clear_error(&err);
    return "invalid url: " + why;
  }
  std::string scheme = g_uri_get_scheme(u);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const char* host = g_uri_get_host(u);
  bool has_host = host && *host;
  g_uri_unref(u);
  if (scheme != "http" && scheme != "https") return "unsupported url scheme: " + scheme;
  if (!has_host) return "invalid url: no host";
  return std::nullopt;
}

// Null gives an empty list. The pair form keeps the order and repeated names, so a header that
// must be sent twice needs it; an object holds each name once.
HeaderList parse_header_list(const Json& v, const std::function<void(const std::string&)>& fail) {
  HeaderList out;
  auto add = [&](const Json& name, const Json& value) {
    // Both types are checked first because get_ref throws its own error on a value that is not a
    // string.
    if (!name.is_string() || !value.is_string()) fail("header names and values must be strings");
    const auto& n = name.get_ref<const std::string&>();
    const auto& val = value.get_ref<const std::string&>();
    if (!is_http_token(n)) fail("invalid header name " + debug_quoted(n));
    if (!is_header_value(val)) fail("invalid value for header " + debug_quoted(n));
    out.emplace_back(n, val);
  };
  if (v.is_null()) return out;
  if (v.is_array()) {
    for (const auto& pair : v) {
      if (!pair.is_array() || pair.size() != 2) fail("headers must be [name, value] pairs");
      add(pair[0], pair[1]);
    }
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) add(Json(it.key()), it.value());
  } else {
    fail("headers must be a list of pairs or an object");
  }
  return out;
}

namespace {

// A missing or null key gives `fallback`. The upper bound also keeps the cast to unsigned in
// range; fractions are cut off, so 1500.7 becomes 1500.
unsigned timeout_ms(const Json& cfg, const char* key, unsigned fallback, const std::function<void(const std::string&)>& fail) {
  // `cfg` is const, and operator[] on a const object requires the key to exist, so contains has to
  // be asked first.
  if (!cfg.contains(key) || cfg[key].is_null()) return fallback;
  const Json& v = cfg[key];
  if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 86'400'000.0)
    fail(std::string(key) + " must be a number of milliseconds");
  return static_cast<unsigned>(v.get<double>());
}

}  // namespace

FetchRequest parse_fetch_request(const Json& cfg, const std::function<void(const std::string&)>& fail) {
  FetchRequest r;
  if (!cfg.is_object()) fail("expected a map");
  if (cfg.contains("method") && !cfg["method"].is_null()) {
    if (!cfg["method"].is_string()) fail("method must be a string");
    r.method = cfg["method"].get<std::string>();
    if (!is_http_token(r.method)) fail("invalid method " + debug_quoted(r.method));
    // Methods are sent as written except the standard ones, which fetch upper-cases.
    std::string upper = r.method;
    // "post" becomes "POST", while "purge" matches nothing in the list and stays as written. The
    // GET and HEAD test further down compares exact text and relies on this step.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const char* m : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"})
      if (upper == m) r.method = upper;
  }
  if (!cfg.contains("url") || !cfg["url"].is_string()) fail("url must be a string");
  r.url = cfg["url"].get<std::string>();
  if (auto why = check_http_url(r.url)) fail(*why);
  if (cfg.contains("headers")) r.headers = parse_header_list(cfg["headers"], fail);
  // Null data leaves `body` unset, whereas an empty string sets it to an empty body.
  if (cfg.contains("data") && !cfg["data"].is_null()) {
    if (!cfg["data"].is_string()) fail("data must be a string");
    std::string enc = "utf8";
    if (cfg.contains("dataEncoding") && !cfg["dataEncoding"].is_null()) {
      if (!cfg["dataEncoding"].is_string()) fail("dataEncoding must be a string");
      enc = cfg["dataEncoding"].get<std::string>();
    }
    const auto& data = cfg["data"].get_ref<const std::string&>();
    if (enc == "utf8") {
      r.body = data;
    } else if (enc == "base64") {
      std::string bytes;
      if (auto err = b64::decode_into(data, bytes)) fail("data is not valid base64: " + *err);
      r.body = std::move(bytes);
    } else {
      fail("unknown dataEncoding " + debug_quoted(enc));
    }
  }
  // The test asks whether a body was given, not whether it has bytes: a GET with data "" is
  // refused too.
  if (r.body && (r.method == "GET" || r.method == "HEAD")) fail("a " + r.method + " request cannot have a body");
  r.timeouts.connect_ms = timeout_ms(cfg, "connectTimeout", r.timeouts.connect_ms, fail);
  r.timeouts.idle_ms = timeout_ms(cfg, "idleTimeout", r.timeouts.idle_ms, fail);
  bool stream = false;
  if (cfg.contains("stream") && !cfg["stream"].is_null()) {
    if (!cfg["stream"].is_boolean()) fail("stream must be a boolean");
    stream = cfg["stream"].get<bool>();
  }
  // The header name is compared without regard to case, the value with it. A match turns streaming
  // on even when the page passed stream: false, and the idle time-out read above is then
  // overridden.
  for (auto& [k, v] : r.headers)
    if (g_ascii_strcasecmp(k.c_str(), "accept") == 0 && v.find("text/event-stream") != std::string::npos) stream = true;
  // Streams (the change stream, streamed AI answers) may stay silent for long: no idle time-out.
  if (stream) r.timeouts.idle_ms = 0;
  if (cfg.contains("maxRedirections") && !cfg["maxRedirections"].is_null()) {
    if (!cfg["maxRedirections"].is_number_integer() && !cfg["maxRedirections"].is_number_unsigned())
      fail("maxRedirections must be an integer");
    // Only zero or non-zero matters: 0 turns redirects off, while 5 merely leaves them on and sets
    // no limit of five.
    r.follow_redirects = cfg["maxRedirections"].get<int64_t>() != 0;
  }
  return r;
}

}  // namespace qv
