// The capture's rules against scripted windows: the readiness polls, the extraction checks, the
// address check, the one-capture flag and the sign-in window's watcher.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip_capture/capture.h"

namespace qv::clip {
namespace {

using namespace std::chrono_literals;

// Poll answers by letter: S sign-in, C check, R ready, N neither, X no value (a failed evaluation).
std::optional<Json> probe(char kind) {
  if (kind == 'X') return std::nullopt;
  // At most one of the three flags is true; N leaves them all false. The address is an ordinary
  // page, so only the flags steer the capture.
  Json r = {{"ready", kind == 'R'}, {"signin", kind == 'S'}, {"captcha", kind == 'C'}, {"title", ""}, {"href", "https://a.example/p"}};
  return r;
}

// Plays a scripted page and records each call in order, so the tests can check the sequence as
// well as the outcome.
class FakeCaptureWindow : public CaptureWindow {
 public:
  std::string polls;  // one letter per poll; past the end: N
  // A valid page by default, so tests about polling need to set only the letters.
  std::optional<Json> extraction = Json{{"html", "<!DOCTYPE html><html></html>"}, {"href", "https://a.example/final"}, {"title", "T"}};
  std::optional<std::string> create_error;
  std::vector<std::string> log;  // leftover, create, poll, extract, pause, destroy
  std::vector<std::chrono::milliseconds> timeouts;

  void destroy_leftover() override { log.push_back("leftover"); }
  std::optional<std::string> create(const std::string& url) override {
    log.push_back("create " + url);
    return create_error;
  }
  std::optional<Json> eval_json(const char* script, std::chrono::milliseconds timeout) override {
    timeouts.push_back(timeout);
    // This compares pointers, not text: the capture has to pass the declared script constants
    // themselves, not copies of them.
    if (script == kExtractionScript) {
      log.push_back("extract");
      return extraction;
    }
    EXPECT_EQ(script, kReadinessProbe);
    log.push_back("poll");
    // A script that runs out goes on as an unready page, so a capture that polls too long ends in
    // a timeout and not in a read past the string.
    char kind = polls_seen < polls.size() ? polls[polls_seen] : 'N';
    ++polls_seen;
    return probe(kind);
  }
  void destroy() override { log.push_back("destroy"); }
  // Checks the interval without sleeping, which lets forty polls finish at once.
  void pause(std::chrono::milliseconds ms) override {
    EXPECT_EQ(ms, 700ms);
    log.push_back("pause");
  }
  size_t count(const std::string& entry) const { return std::count(log.begin(), log.end(), entry); }
  size_t polls_seen = 0;
};

// Lets a test compare the error code without first checking which alternative is held. A result
// yields a placeholder code that makes the comparison fail readably. The reference can point into
// the outcome, which therefore has to live as long as it is used.
const CaptureError& error_of(const CaptureOutcome& o) {
  static const CaptureError none{"(a result)", ""};
  auto* e = std::get_if<CaptureError>(&o);
  return e ? *e : none;
}

// Sign-in and check polls count together towards a run of three, and the last one picks the code.
// In "SSC" two sign-ins and a check give verification_required; in "NSSXXS" the signals are polls
// 2, 3 and 6, so the capture ends at the sixth.
TEST(CapturePolls, SignalRunsEndTheCaptureByTheThirdPollsKind) {
  struct Case {
    std::string polls;
    std::string code;
    size_t polls_run;
  };
  const Case cases[] = {
      {"SSS", "login_required", 3},
      {"SSC", "verification_required", 3},
      {"CCS", "login_required", 3},
      {"CSC", "verification_required", 3},
      {"SSXS", "login_required", 4},     // a failed evaluation neither breaks nor extends the run
      {"NSSXXS", "login_required", 6},
      {"SSNSSS", "login_required", 6},   // a clean poll starts the count again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.polls);
    FakeCaptureWindow w;
    w.polls = c.polls;
    auto outcome = capture_blocking(w, "https://a.example/");
    EXPECT_EQ(error_of(outcome).code, c.code);
    EXPECT_EQ(error_of(outcome).message,
              c.code == "login_required" ? "the page requires sign-in" : "the page requires human verification");
    EXPECT_EQ(w.polls_seen, c.polls_run);
    // A page that asks for sign-in is never extracted, yet its window is still destroyed, once and
    // as the last step.
    EXPECT_EQ(w.count("extract"), 0u);
    EXPECT_EQ(w.count("destroy"), 1u);
    EXPECT_EQ(w.log.back(), "destroy");
  }
}

TEST(CapturePolls, ACleanPollBetweenSignalsLetsTheCaptureGoOnToTheArticle) {
  FakeCaptureWindow w;
  // The count goes 1, 2, back to 0, then 1, so the fourth poll does not end the capture and the
  // fifth finds the page ready.
  w.polls = "SSNSR";
  auto outcome = capture_blocking(w, "https://a.example/");
  ASSERT_TRUE(std::holds_alternative<CaptureResult>(outcome)) << error_of(outcome).code;
  EXPECT_EQ(w.polls_seen, 5u);
  // Ready is taken at once: no pause after the ready poll, the extraction follows, then the window goes.
  std::vector<std::string> tail(w.log.end() - 3, w.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"poll", "extract", "destroy"}));
  // The polls and the extraction share the same time limit.
  for (auto t : w.timeouts) EXPECT_EQ(t, 8000ms);
}

TEST(CapturePolls, FortyUnreadyPollsTimeOutWithoutExtraction) {
  // Each script is forty letters long. The third starts with two signals and a clean poll, then
  // has 37 failed evaluations (3 + 37 = 40), which neither complete a run nor make the page ready.
  for (std::string polls : {std::string(40, 'N'), std::string(40, 'X'), std::string("SSN") + std::string(37, 'X')}) {
    FakeCaptureWindow w;
    w.polls = polls;
    auto outcome = capture_blocking(w, "https://a.example/");
    EXPECT_EQ(error_of(outcome).code, "dom_timeout");
    EXPECT_EQ(error_of(outcome).message, "page content did not finish rendering in time");
    EXPECT_EQ(w.polls_seen, 40u);
    // A pause follows each unready poll, the last one included. In real time that is 40 times 700
    // ms, or 28 seconds, besides the evaluations themselves.
    EXPECT_EQ(w.count("pause"), 40u);
    EXPECT_EQ(w.count("extract"), 0u);
    EXPECT_EQ(w.count("destroy"), 1u);
  }
  // Ready on the fortieth poll still counts.
  FakeCaptureWindow w;
  // Guards the boundary: the last permitted poll is judged before the timeout is declared.
  w.polls = std::string(39, 'N') + "R";
  EXPECT_TRUE(std::holds_alternative<CaptureResult>(capture_blocking(w, "https://a.example/")));
}

TEST(CaptureWindowLife, LeftoverGoesFirstAndAFailedCreationDestroysNothing) {
  FakeCaptureWindow w;
  w.polls = "R";
  // The outcome does not matter here, only the order of the log.
  capture_blocking(w, "https://a.example/x");
  EXPECT_EQ(w.log.front(), "leftover");
  EXPECT_EQ(w.log[1], "create https://a.example/x");

  FakeCaptureWindow broken;
  broken.create_error = "no display";
  auto outcome = capture_blocking(broken, "https://a.example/");
  EXPECT_EQ(error_of(outcome).code, "capture_failed");
  EXPECT_EQ(error_of(outcome).message, "failed to open capture window: no display");
  // No window came into being, so there is nothing to poll or destroy. The creation error is
  // appended to a fixed prefix in the message.
  EXPECT_EQ(broken.count("destroy"), 0u);
  EXPECT_EQ(broken.count("poll"), 0u);
}

TEST(CaptureExtraction, ValuesAndTheirOutcomes) {
  struct Case {
    const char* name;
    std::optional<Json> value;
    std::string code;
    std::string message;
  };
  // The pair brackets the limit: exactly kMaxHtmlBytes has to pass and one byte more has to fail.
  const std::string at_limit(kMaxHtmlBytes, 'a');
  const std::string over_limit(kMaxHtmlBytes + 1, 'a');
  // A multi-byte text counts in UTF-8 bytes: 1,398,102 three-byte characters are 4,194,306 bytes.
  std::string wide;
  // Counted in characters this text would be far below the limit; its bytes are two over
  // 4,194,304.
  for (int i = 0; i < 1'398'102; ++i) wide += "文";
  // An "error" entry wins even when html is present, and its value is printed as JSON, so a text
  // keeps its quotes and escapes while the number 3 stands bare. Html that is missing, empty or of
  // another type gives one shared message.
  const Case cases[] = {
      {"no value", std::nullopt, "capture_failed", "failed to read the page content"},
      {"error text", Json{{"error", "boom \"x\""}}, "capture_failed", "failed to read the page content: \"boom \\\"x\\\"\""},
      {"error of another type", Json{{"error", 3}, {"html", "<p>"}}, "capture_failed", "failed to read the page content: 3"},
      {"no html", Json{{"href", "h"}}, "capture_failed", "the page produced no html"},
      {"empty html", Json{{"html", ""}}, "capture_failed", "the page produced no html"},
      {"html not a text", Json{{"html", 5}}, "capture_failed", "the page produced no html"},
      {"not an object", Json("<html>"), "capture_failed", "the page produced no html"},
      {"one byte over", Json{{"html", over_limit}}, "html_too_large", "the page html exceeds the 4 MiB capture limit"},
      {"wide text over", Json{{"html", wide}}, "html_too_large", "the page html exceeds the 4 MiB capture limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCaptureWindow w;
    w.polls = "R";
    w.extraction = c.value;
    auto outcome = capture_blocking(w, "https://a.example/");
    EXPECT_EQ(error_of(outcome).code, c.code);
    EXPECT_EQ(error_of(outcome).message, c.message);
    // The window is destroyed whether the extraction failed or its content was refused.
    EXPECT_EQ(w.count("destroy"), 1u);
  }

  FakeCaptureWindow exact;
  exact.polls = "R";
  // Only html decides between success and failure. An address of the wrong type becomes an empty
  // text.
  exact.extraction = Json{{"html", at_limit}, {"href", 7}, {"title", "t"}};
  auto outcome = capture_blocking(exact, "https://a.example/");
  ASSERT_TRUE(std::holds_alternative<CaptureResult>(outcome)) << error_of(outcome).message;
  const auto& r = std::get<CaptureResult>(outcome);
  EXPECT_EQ(r.html.size(), kMaxHtmlBytes);
  EXPECT_EQ(r.url, "");  // not a text
  EXPECT_EQ(r.title, "t");
  // Compared as exact text, so the key names, their order and the absence of spaces all count.
  EXPECT_EQ(to_text(to_json(CaptureResult{"<p>", "u", "t"})), R"({"html":"<p>","url":"u","title":"t"})");
  EXPECT_EQ(to_text(to_json(CaptureError{"c", "m"})), R"({"code":"c","message":"m"})");
}

TEST(CaptureAddress, ValidationTable) {
  // Both messages come with the code "invalid_url". The first is for text that does not parse as
  // an absolute address, the second for one that does but is not a web address with a host.
  const char* kNotUrl = "the url is not a valid absolute url";
  const char* kNotWeb = "only http and https pages can be captured";
  struct Case {
    std::string in;
    std::string out;  // the normalised address, or the error message
    bool ok;
  };
  // Accepted addresses come back trimmed and normalised: scheme and host in lower case, "/" added
  // for an empty path, query and fragment kept.
  const Case cases[] = {
      {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c", true},
      {"  https://example.com/a \n", "https://example.com/a", true},
      {"\u3000https://example.com/a\u00a0", "https://example.com/a", true},  // Unicode white space
      {"HTTPS://Example.COM", "https://example.com/", true},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x", true},
      {"ftp://example.com/f", kNotWeb, false},
      {"mailto:someone@example.com", kNotWeb, false},
      {"file:///etc/passwd", kNotWeb, false},
      {"http:///path-only", kNotWeb, false},
      {"javascript:alert(1)", kNotWeb, false},
      {"example.com/page", kNotUrl, false},
      {"not a url", kNotUrl, false},
      {"", kNotUrl, false},
      {"   ", kNotUrl, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = validate_capture_url(c.in);
    if (c.ok) {
      // The streamed get() is evaluated only when the assertion fails, which is when the other
      // alternative is held.
      ASSERT_TRUE(std::holds_alternative<std::string>(v)) << std::get<CaptureError>(v).message;
      EXPECT_EQ(std::get<std::string>(v), c.out);
    } else {
      ASSERT_TRUE(std::holds_alternative<CaptureError>(v)) << std::get<std::string>(v);
      EXPECT_EQ(std::get<CaptureError>(v).code, "invalid_url");
      EXPECT_EQ(std::get<CaptureError>(v).message, c.out);
    }
  }
}

// The caller supplies the flag, the capture and the sign-in opener, so the order of steps can be
// checked without windows or threads.
TEST(CaptureCommand, OneCaptureAtATimeAndTheFlagIsReleasedOnEveryPath) {
  std::atomic<bool> active{false};
  std::vector<std::string> logins;
  auto open_login = [&](const std::string& url) {
    EXPECT_TRUE(active.load()) << "the sign-in window opens before the flag is released";
    logins.push_back(url);
  };

  // While one capture runs, a second is refused at once, and a bad address is still "invalid_url".
  CaptureOutcome inner_busy, inner_bad;
  // The nested calls run inside the outer capture, while the flag is held. That reproduces an
  // overlap in a fixed order on one thread.
  auto outer = run_clip_capture(
      " HTTPS://A.example ", active,
      [&](const std::string& url) -> CaptureOutcome {
        EXPECT_EQ(url, "https://a.example/");
        EXPECT_TRUE(active.load());
        // The refusal has to come before the capture function is called, which is why that
        // function reports a failure if it runs.
        inner_busy = run_clip_capture("https://b.example/", active, [](const std::string&) -> CaptureOutcome {
          ADD_FAILURE() << "a second capture ran";
          return CaptureResult{};
        }, open_login);
        // The same held flag gives a different code here, because the address is checked before
        // the flag.
        inner_bad = run_clip_capture("ftp://b.example/", active, [](const std::string&) -> CaptureOutcome { return CaptureResult{}; }, open_login);
        return CaptureError{"login_required", "the page requires sign-in"};
      },
      open_login);
  EXPECT_EQ(error_of(inner_busy).code, "capture_busy");
  EXPECT_EQ(error_of(inner_busy).message, "another capture is already running");
  EXPECT_EQ(error_of(inner_bad).code, "invalid_url");
  EXPECT_EQ(error_of(outer).code, "login_required");
  // One entry only: the two refused inner calls opened no sign-in window.
  EXPECT_EQ(logins, std::vector<std::string>{"https://a.example/"});  // the requested address, normalised
  EXPECT_FALSE(active.load());

  // The other sign-in code opens the window too; other outcomes do not.
  logins.clear();
  // Three captures run with the same address, but only verification_required opens a window, so a
  // single entry is expected.
  for (const char* code : {"verification_required", "dom_timeout", "html_too_large"})
    run_clip_capture("https://c.example/p", active, [&](const std::string&) -> CaptureOutcome { return CaptureError{code, ""}; }, open_login);
  EXPECT_EQ(logins, std::vector<std::string>{"https://c.example/p"});
  EXPECT_FALSE(active.load());

  // An aborted capture is reported as such and frees the flag.
  auto aborted = run_clip_capture("https://d.example/", active, [](const std::string&) -> CaptureOutcome { throw std::runtime_error("x"); }, open_login);
  // The exception does not reach the caller, and its own text "x" does not appear in the message.
  EXPECT_EQ(error_of(aborted).code, "capture_failed");
  EXPECT_EQ(error_of(aborted).message, "capture task aborted");
  EXPECT_FALSE(active.load());

  // A failing sign-in window does not change the answer and still frees the flag.
  auto login_throws = run_clip_capture(
      "https://e.example/", active, [](const std::string&) -> CaptureOutcome { return CaptureError{"login_required", "m"}; },
      [](const std::string&) { throw std::runtime_error("no window"); });
  // The capture's answer is settled before the sign-in window is tried, so the exception from
  // opening it is dropped.
  EXPECT_EQ(error_of(login_throws).code, "login_required");
  EXPECT_FALSE(active.load());

  // A bad address never takes the flag.
  active = true;
  // Null functions will do here because a bad address returns before either would be called.
  EXPECT_EQ(error_of(run_clip_capture("nope", active, nullptr, nullptr)).code, "invalid_url");
  // The flag was set by someone else, so the refused call must not clear it on its way out.
  EXPECT_TRUE(active.load());
}

// Plays the sign-in window for the watcher. The script's end stands for the user closing the
// window, so the watcher's loop ends in each case.
class FakeLoginWindow : public LoginWindow {
 public:
  // One answer per poll: S sign-in, C check, N clean, X no value, L clean on a "/Login" address.
  std::string polls;
  size_t seen = 0;
  int destroyed = 0;
  // Points at the test's own flag, and has to be set before watching starts because pause() writes
  // through it.
  std::atomic<bool>* alive = nullptr;
  std::optional<Json> eval_json(const char* script, std::chrono::milliseconds timeout) override {
    EXPECT_EQ(script, kReadinessProbe);
    EXPECT_EQ(timeout, 3000ms);
    // There is no default past the end. It relies on pause() clearing the flag after the last
    // letter and on the watcher checking the flag before it polls again.
    char kind = polls[seen++];
    if (kind == 'X') return std::nullopt;
    // L leaves all the flags false like a clean page, and differs from N in its address and in not
    // being ready.
    Json r = {{"ready", kind == 'N'}, {"signin", kind == 'S'}, {"captcha", kind == 'C'},
              {"href", kind == 'L' ? "https://site.example/Login?next=1" : "https://site.example/article"}};
    return r;
  }
  void destroy() override { ++destroyed; }
  // The user closes the window once the script is used up.
  void pause(std::chrono::milliseconds ms) override {
    EXPECT_EQ(ms, 1200ms);
    // Seen already counts the current poll, so the flag falls in the pause right after the last
    // letter.
    if (seen >= polls.size()) *alive = false;
  }
};

TEST(LoginWatcher, ClosesAfterTwoCleanPollsFollowingASignInRequest) {
  struct Case {
    std::string polls;
    bool closes;
    size_t polls_run;
  };
  // In "SNCNN" the sign-in arms the watcher, one clean poll counts 1, the check resets it, and the
  // last two reach 2 at poll five. In "SLLN" the L polls count as clean but their address holds
  // the window open, so a single N is enough to close it at poll four.
  const Case cases[] = {
      {"SNN", true, 3},
      {"NNSNN", true, 5},         // clean polls before any request do not count
      {"NNNN", false, 4},         // never asked for a sign-in: the user closes it
      {"SNCNN", true, 5},         // a check after one clean poll resets the count
      {"SNXN", true, 4},          // a failed evaluation changes nothing
      {"SLLLL", false, 5},        // signed in, but the address still looks like a sign-in page
      {"SLLN", true, 4},          // ... until it changes
      {"CN", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.polls);
    std::atomic<bool> alive{true};
    FakeLoginWindow w;
    w.polls = c.polls;
    w.alive = &alive;
    watch_login_window(w, alive);
    // Zero means the watcher left the window alone and ended because the flag fell.
    EXPECT_EQ(w.destroyed, c.closes ? 1 : 0);
    EXPECT_EQ(w.seen, c.polls_run);
  }
}

TEST(LoginWatcher, EndsWithoutPollingOnceTheWindowIsGone) {
  std::atomic<bool> alive{false};
  FakeLoginWindow w;
  // With no letters to give, any poll would read past the script, so the flag has to be checked
  // before the first one.
  w.polls = "";
  w.alive = &alive;
  watch_login_window(w, alive);
  EXPECT_EQ(w.seen, 0u);
  EXPECT_EQ(w.destroyed, 0);
}

TEST(LoginWatcher, SignInLookingAddresses) {
  // The match ignores case and looks at the start of a word after a slash, so "/SignIn?x" and
  // "/loginhelp" count. "/log-in" does not, because the hyphen breaks the word.
  const std::pair<const char*, bool> cases[] = {
      {"https://a.example/login", true},     {"https://a.example/SignIn?x", true}, {"https://a.example/passports/1", true},
      {"https://a.example/loginhelp", true}, {"https://a.example/signin-callback", true},
      {"https://a.example/article", false},  {"https://login.example.com/", true} /* a plain substring test: "//login" */, {"https://a.example/log-in", false}, {"", false},
  };
  for (const auto& [href, expected] : cases) EXPECT_EQ(href_looks_like_login(href), expected) << href;
}

// Any JSON value is accepted, not just objects. Empty, broken or non-JSON text such as "undefined"
// gives no value instead of an exception.
TEST(EvalText, TrimmedJsonOrNothing) {
  EXPECT_EQ(parse_eval_text("  {\"a\":1}\n").value(), Json({{"a", 1}}));
  EXPECT_EQ(parse_eval_text("true").value(), Json(true));
  EXPECT_FALSE(parse_eval_text("").has_value());
  EXPECT_FALSE(parse_eval_text(" \n ").has_value());
  EXPECT_FALSE(parse_eval_text("{broken").has_value());
  EXPECT_FALSE(parse_eval_text("undefined").has_value());
}

}  // namespace
}  // namespace qv::clip
