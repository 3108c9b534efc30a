/*
 * Captures a web page's HTML through a hidden or visible window supplied by the caller, and
 * watches a sign-in window until the user is through. run_clip_capture checks the address, takes
 * the single-capture flag and calls the capture function it is given; capture_blocking polls the
 * readiness probe in the page and then runs the extraction script. When a capture ends because the
 * page wants a sign-in or a human check, the login window is opened, and watch_login_window uses
 * the same probe to decide when to close such a window.
 */
#include "clip_capture/capture.h"

#include <glib.h>

namespace qv::clip {

// Evaluated in the page: is its readable content there, or does it ask for a sign-in or a human check?
const char* const kReadinessProbe = R"JS((function () {
  try {
    var d = document, t = (d.title || "").trim(), h = location.href || "";
    var txt = function (e) { return e ? (e.innerText || "").replace(/\s+/g, " ") : ""; };
    var body = txt(d.body);
    var articleLen = txt(d.querySelector(".RichText,.Post-RichText,.Article-RichText")).length;
    var mainLen = txt(d.querySelector("article,[role=main],main")).length;
    var check = /验证码|安全验证|人机验证|滑动验证|captcha/i.test(t) || /请完成安全验证|人机验证/.test(body.slice(0, 300));
    var dialog = d.querySelector(".signFlowModal");
    if (!dialog) { var m = d.querySelector(".Modal-wrapper"); if (m && /登录|注册/.test(m.innerText || "")) dialog = m; }
    var signin = !!dialog || (/\/(signin|login|passport)(\?|\/|$)/i.test(h) && body.length < 600);
    var ready = d.readyState === "complete" &&
      (articleLen >= (signin ? 300 : 120) || (!signin && mainLen >= 300) || (!signin && body.length >= 300));
    return { ready: ready, signin: !ready && signin, captcha: !ready && check, title: t, href: h, textLen: body.length, articleLen: articleLen };
  } catch (e) {
    return { ready: false, signin: false, captcha: false, title: "", href: "", textLen: 0, error: e && e.message ? e.message : String(e) };
  }
})())JS";

// Evaluated in the page: its HTML without what carries no readable content (formula scripts stay).
const char* const kExtractionScript = R"JS((function () {
  try {
    var d = document, root = d.documentElement.cloneNode(true);
    root.querySelectorAll("script,style,noscript,template,iframe,link,svg").forEach(function (e) {
      if (e.localName === "script" && /math\/tex/i.test(e.getAttribute("type") || "")) return;
      e.remove();
    });
    var doctype = d.doctype ? "<!DOCTYPE " + d.doctype.name + ">" : "";
    return { html: doctype + root.outerHTML, href: location.href || "", title: (d.title || "").trim() };
  } catch (e) {
    return { error: e && e.message ? e.message : String(e) };
  }
})())JS";

Json to_json(const CaptureResult& r) {
  Json j = Json::object();
  j["html"] = r.html;
  j["url"] = r.url;
  j["title"] = r.title;
  return j;
}

Json to_json(const CaptureError& e) {
  Json j = Json::object();
  j["code"] = e.code;
  j["message"] = e.message;
  return j;
}

namespace {

CaptureError error(const char* code, std::string message) { return {code, std::move(message)}; }

// Also cuts Unicode spaces such as U+3000, which an ASCII trim would leave. Text that is not valid
// UTF-8 comes back unchanged, because the GLib character functions below need valid input.
std::string trim_unicode_space(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !g_unichar_isspace(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

// Only a JSON true counts. A missing key, another type such as the string "true", or a record that
// is no object reads as false.
bool is_set(const Json& record, const char* key) {
  if (!record.is_object()) return false;
  auto it = record.find(key);
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

std::string text_of(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// GUri parses by RFC 3986, not by the browsers' URL standard. Differences that matter here: tabs and
// line breaks inside the address, spaces, backslashes and scheme-relative forms like "http:host" are
// refused instead of repaired; "http://" parses with an empty host and is refused as hostless; non-ASCII
// host names stay as given (no punycode) and percent-escapes stay as written.
std::variant<std::string, CaptureError> validate_capture_url(std::string_view text) {
  std::string trimmed = trim_unicode_space(text);
  GError* err = nullptr;
  GUri* uri = g_uri_parse(trimmed.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), &err);
  if (!uri) {
    g_clear_error(&err);
    return error("invalid_url", "the url is not a valid absolute url");
  }
  std::string scheme = g_uri_get_scheme(uri);
  for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  const char* host = g_uri_get_host(uri);
  // The host test is needed besides the scheme test, since an address can parse with a null or
  // empty host.
  if ((scheme != "http" && scheme != "https") || !host || !*host) {
    g_uri_unref(uri);
    return error("invalid_url", "only http and https pages can be captured");
  }
  gchar* lower_host = g_ascii_strdown(host, -1);
  std::string path = g_uri_get_path(uri);
  if (path.empty()) path = "/";
  GUri* normal = g_uri_build(g_uri_get_flags(uri), scheme.c_str(), g_uri_get_userinfo(uri), lower_host, g_uri_get_port(uri),
                             path.c_str(), g_uri_get_query(uri), g_uri_get_fragment(uri));
  g_free(lower_host);
  gchar* out = g_uri_to_string(normal);
  std::string result = out;
  g_free(out);
  g_uri_unref(normal);
  g_uri_unref(uri);
  return result;
}

// Returns nothing for blank or malformed text. The text "null" is valid JSON and gives a value
// holding null, which callers can tell apart from nothing.
std::optional<Json> parse_eval_text(std::string_view text) {
  size_t b = text.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return std::nullopt;
  size_t e = text.find_last_not_of(" \t\r\n\f\v");
  Json value = Json::parse(text.substr(b, e - b + 1), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

CaptureOutcome capture_blocking(CaptureWindow& window, const std::string& url) {
  window.destroy_leftover();
  // A failed create returns directly, without the destroy that later outcomes go through.
  if (auto failure = window.create(url)) return error("capture_failed", "failed to open capture window: " + *failure);
  // From here on every outcome leaves through `done`, which takes the window down first.
  auto done = [&window](CaptureOutcome outcome) {
    window.destroy();
    return outcome;
  };
  // Counts polls in a row that report a sign-in or a human check. One such poll may be a passing
  // state of a page still loading, so it does not end the capture.
  int signals = 0;
  bool ready = false;
  for (int poll = 0; poll < kMaxPolls && !ready; ++poll) {
    // A poll without a result neither raises nor resets the count; it only uses up one of the
    // kMaxPolls tries.
    if (auto record = window.eval_json(kReadinessProbe, kCaptureEvalTimeout)) {
      bool check = is_set(*record, "captcha");
      if (check || is_set(*record, "signin")) {
        // Both signals share the count, and the last poll picks the error, with the human check
        // going first. With a limit of 3, the first two polls raise `signals` to 2 and the third
        // returns.
        if (signals == kSignalPollsToStop - 1)
          return done(check ? error("verification_required", "the page requires human verification")
                            : error("login_required", "the page requires sign-in"));
        ++signals;
      } else {
        signals = 0;
        if (is_set(*record, "ready")) {
          ready = true;
          break;
        }
      }
    }
    window.pause(kPollPause);
  }
  if (!ready) return done(error("dom_timeout", "page content did not finish rendering in time"));

  auto value = window.eval_json(kExtractionScript, kCaptureEvalTimeout);
  if (!value) return done(error("capture_failed", "failed to read the page content"));
  // The script catches its own exceptions and returns them under "error", so a result can arrive
  // and still be a failure.
  if (value->is_object() && value->contains("error"))
    return done(error("capture_failed", "failed to read the page content: " + to_text((*value)["error"])));
  std::string html = text_of(*value, "html");
  if (html.empty()) return done(error("capture_failed", "the page produced no html"));
  // The size is in bytes, not characters, and a page of exactly the limit passes.
  if (html.size() > kMaxHtmlBytes) return done(error("html_too_large", "the page html exceeds the 4 MiB capture limit"));
  return done(CaptureResult{std::move(html), text_of(*value, "href"), text_of(*value, "title")});
}

CaptureOutcome run_clip_capture(std::string_view url_text, std::atomic<bool>& active,
                                const std::function<CaptureOutcome(const std::string& url)>& capture,
                                const std::function<void(const std::string& url)>& open_login_window) {
  auto checked = validate_capture_url(url_text);
  // A refused address returns before the flag is touched, so it gets this error even while another
  // capture runs.
  if (auto* bad = std::get_if<CaptureError>(&checked)) return *bad;
  const std::string& url = std::get<std::string>(checked);
  bool expected = false;
  // Test and set are one atomic step, so of two calls at once only one goes on. Release is created
  // after this succeeds, so a call turned away as busy does not clear the running capture's flag.
  if (!active.compare_exchange_strong(expected, true, std::memory_order_seq_cst))
    return error("capture_busy", "another capture is already running");
  // Released however this call ends: an answer, an exception, or the unwinding of a dropped call.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false, std::memory_order_seq_cst); }
  } release{active};
  CaptureOutcome outcome;
  try {
    outcome = capture(url);
  } catch (...) {
    outcome = error("capture_failed", "capture task aborted");
  }
  // The flag is still held while the login window is being opened; it is released when this
  // function returns.
  if (auto* e = std::get_if<CaptureError>(&outcome); e && (e->code == "login_required" || e->code == "verification_required")) {
    try {
      open_login_window(url);
    } catch (...) {
      // Opening the sign-in window never fails the capture's answer.
    }
  }
  return outcome;
}

std::atomic<bool>& capture_active() {
  static std::atomic<bool> flag{false};
  return flag;
}

bool href_looks_like_login(std::string_view href) {
  std::string lower(href);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("/login") != std::string::npos || lower.find("/signin") != std::string::npos ||
         lower.find("/passport") != std::string::npos;
}

// Closes the window once a sign-in or human check has been seen and then enough clean polls have
// followed in a row. A window that never showed either stays open, and the loop then ends only
// when `alive` turns false.
void watch_login_window(LoginWindow& window, const std::atomic<bool>& alive) {
  bool seen = false;
  int clean = 0;
  for (;;) {
    window.pause(kWatchPause);
    // Tested after each pause, because the window may have gone during it; from then on it must
    // not be evaluated or destroyed here.
    if (!alive.load()) return;
    auto record = window.eval_json(kReadinessProbe, kWatchEvalTimeout);
    // A failed evaluation, for instance during a page change, leaves `seen` and `clean` as they
    // were.
    if (!record) continue;
    std::string href = text_of(*record, "href");
    if (is_set(*record, "captcha") || is_set(*record, "signin")) {
      seen = true;
      clean = 0;
      continue;
    }
    if (!seen) continue;
    ++clean;
    if (clean < kCleanPollsToClose) continue;
    // `clean` keeps its count here, so the window closes on the first later clean poll whose
    // address no longer looks like a login page.
    if (href_looks_like_login(href)) continue;
    window.destroy();
    return;
  }
}

}  // namespace qv::clip
