#pragma once
// The local web-page capture behind `clip_capture`: the address check, the readiness polls, the
// extraction and the sign-in window's watcher. Window and script work goes through the interfaces
// below, so the rules run without a display in the unit tests.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "registry/json.h"

namespace qv::clip {

struct CaptureResult {
  std::string html, url, title;
};
struct CaptureError {
  std::string code, message;
};
using CaptureOutcome = std::variant<CaptureResult, CaptureError>;

Json to_json(const CaptureResult& r);
Json to_json(const CaptureError& e);

inline constexpr const char* kCaptureLabel = "clip-capture";
inline constexpr const char* kLoginLabel = "clip-login";
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
inline constexpr int kCaptureWidth = 1280, kCaptureHeight = 900;
inline constexpr int kLoginWidth = 520, kLoginHeight = 800;
inline constexpr int kMaxPolls = 40;
inline constexpr std::chrono::milliseconds kPollPause{700};
inline constexpr std::chrono::milliseconds kCaptureEvalTimeout{8000};
inline constexpr int kSignalPollsToStop = 3;
inline constexpr size_t kMaxHtmlBytes = 4'194'304;
inline constexpr std::chrono::milliseconds kWatchPause{1200};
inline constexpr std::chrono::milliseconds kWatchEvalTimeout{3000};
inline constexpr int kCleanPollsToClose = 2;

// The two fixed page scripts; each evaluates to one JSON object.
extern const char* const kReadinessProbe;
extern const char* const kExtractionScript;

// Trims Unicode white space and accepts an absolute http(s) address with a host; answers its
// normalised form (lower-case scheme and host, "/" for a bare host). GUri (RFC 3986) does the
// parsing, so some texts a browser's URL parser would repair are refused (see the .cpp).
std::variant<std::string, CaptureError> validate_capture_url(std::string_view text);

// Parses a script's completion value as it came back: trimmed, empty or not JSON gives nothing.
std::optional<Json> parse_eval_text(std::string_view text);

// The capture window as the capture sees it. Every call may block the calling (worker) thread.
class CaptureWindow {
 public:
  virtual ~CaptureWindow() = default;
  // Posts the destruction of a leftover window of the capture's label, if there is one.
  virtual void destroy_leftover() = 0;
  // Creates the hidden window on `url`; an error text when that failed.
  virtual std::optional<std::string> create(const std::string& url) = 0;
  // The script's completion value, or nothing when none usable came back within `timeout`.
  virtual std::optional<Json> eval_json(const char* script, std::chrono::milliseconds timeout) = 0;
  // Posts the destruction of the window this capture created.
  virtual void destroy() = 0;
  virtual void pause(std::chrono::milliseconds ms) = 0;
};

// The whole capture of one validated address; the window is destroyed on every path after creation.
CaptureOutcome capture_blocking(CaptureWindow& window, const std::string& url);

// One `clip_capture` call: the address check, the process-wide flag by compare-and-set, the capture
// (`capture` may throw: that is an aborted task), the sign-in window for the two sign-in codes, and
// the flag's release on every path.
CaptureOutcome run_clip_capture(std::string_view url_text, std::atomic<bool>& active,
                                const std::function<CaptureOutcome(const std::string& url)>& capture,
                                const std::function<void(const std::string& url)>& open_login_window);

// The process-wide flag of the shell's command.
std::atomic<bool>& capture_active();

// True when the address, ASCII-lower-cased, contains "/login", "/signin" or "/passport".
bool href_looks_like_login(std::string_view href);

// The sign-in window as its watcher sees it.
class LoginWindow {
 public:
  virtual ~LoginWindow() = default;
  virtual std::optional<Json> eval_json(const char* script, std::chrono::milliseconds timeout) = 0;
  virtual void destroy() = 0;
  virtual void pause(std::chrono::milliseconds ms) = 0;
};

// The watcher thread's body: closes the window once the page has asked for a sign-in and then, for
// two polls in a row, stopped asking on an address that does not look like a sign-in page.
void watch_login_window(LoginWindow& window, const std::atomic<bool>& alive);

}  // namespace qv::clip
