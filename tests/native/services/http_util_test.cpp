/*
 * Feeds JSON text to the fetch request parser and checks the resulting request or the refusal.
 * Accepted input is compared field by field, while refused input leaves the parser by an exception
 * thrown from the callback it is given, which a helper turns into a string. No request is sent, so
 * the addresses need no server.
 */
#include <gtest/gtest.h>

#include "services/http_util.h"

namespace qv {
namespace {

// A type of its own, so that refusal() catches only what the callback threw; another exception,
// such as one from broken JSON, fails the test.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

FetchRequest parse(const char* json) {
  return parse_fetch_request(Json::parse(json), [](const std::string& d) -> void { throw Refused(d); });
}

// Returns the reason given for a refusal, or an empty string when the request was accepted.
std::string refusal(const char* json) {
  try {
    parse(json);
  } catch (const Refused& e) {
    return e.what();
  }
  return "";
}

TEST(FetchConfig, ReadsMethodHeadersBodyAndTimeouts) {
  auto r = parse(R"({"method":"post","url":"http://127.0.0.1:1/x","headers":[["A","1"],["Set-Thing","2"],["A","3"]],
                     "data":"aGk=","dataEncoding":"base64","connectTimeout":500})");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.headers.size(), 3u);  // repeated names kept, in order
  EXPECT_EQ(r.headers[2].second, "3");
  EXPECT_EQ(r.body, "hi");
  EXPECT_EQ(r.timeouts.connect_ms, 500u);
  // Only the connect timeout was given, so the idle one must keep the default of a fresh Timeouts.
  EXPECT_EQ(r.timeouts.idle_ms, net::Timeouts{}.idle_ms);
  EXPECT_TRUE(r.follow_redirects);

  auto t = parse(R"({"method":"PROPFIND","url":"https://h/","data":"plain text"})");
  EXPECT_EQ(t.method, "PROPFIND");
  EXPECT_EQ(t.body, "plain text");
  // Headers may also come as an object instead of a list of pairs.
  EXPECT_EQ(parse(R"({"url":"https://h/","headers":{"X":"y"}})").headers.at(0).first, "X");
  EXPECT_FALSE(parse(R"({"url":"https://h/","maxRedirections":0})").follow_redirects);
}

TEST(FetchConfig, StreamsHaveNoIdleTimeout) {
  // Each of the first three requests turns the idle timeout off by a different route: the accept
  // header, the stream flag, and an explicit zero.
  EXPECT_EQ(parse(R"({"url":"http://h/s","headers":[["accept","text/event-stream"]]})").timeouts.idle_ms, 0u);
  EXPECT_EQ(parse(R"({"url":"http://h/s","stream":true})").timeouts.idle_ms, 0u);
  EXPECT_EQ(parse(R"({"url":"http://h/s","idleTimeout":0})").timeouts.idle_ms, 0u);
  EXPECT_GT(parse(R"({"url":"http://h/s"})").timeouts.connect_ms, 0u);
}

TEST(FetchConfig, RefusesWhatCouldSplitOrMisdirectARequest) {
  // In these raw literals \r\n is a JSON escape, so it becomes a real line break only after the
  // JSON is parsed, which is the form the checks must catch.
  const char* bad[] = {
      R"({"url":"file:///etc/passwd"})",
      R"({"url":"ftp://h/x"})",
      R"({"url":"http:///nohost"})",
      R"({"url":"not a url"})",
      R"({"method":"GET /x HTTP/1.1\r\nHost: y","url":"http://h/"})",
      R"({"url":"http://h/","headers":[["X","a\r\nInjected: 1"]]})",
      R"({"url":"http://h/","headers":[["Bad Name","v"]]})",
      R"({"url":"http://h/","headers":[["X"]]})",
      R"({"url":"http://h/","data":"x"})",  // GET with a body
      R"({"method":"POST","url":"http://h/","data":"***","dataEncoding":"base64"})",
      R"({"method":"POST","url":"http://h/","data":"x","dataEncoding":"utf16"})",
      R"({"url":"http://h/","connectTimeout":-1})",
      R"({"url":42})",
  };
  for (const char* json : bad) EXPECT_NE(refusal(json), "") << json;
}

}  // namespace
}  // namespace qv
